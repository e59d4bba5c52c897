#include "core/store/NameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace qv {

NameOrder::NameOrder() {
    // The C and POSIX locales map to en_US_POSIX, whose collation orders by code point (upper case first);
    // such a user gets the language-neutral order instead.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator_) {
        status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator_) return;
    // Secondary strength: accents count, letter case does not.
    collator_->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
}

NameOrder::~NameOrder() = default;

int NameOrder::compare(std::string_view a, std::string_view b) const {
    if (collator_) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return static_cast<int>(result);
    }
    return a.compare(b);
}

}  // namespace qv
