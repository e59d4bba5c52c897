#include "platform/sandbox/PathRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace qv::sandbox {

struct PathRegex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    // Assertions can look past the end of a match, so a match found on a short path says nothing
    // certain about longer ones.
    bool looksAround = false;
    bool jit = false;
};

PathRegex::PathRegex(const std::string& expression) : impl_(std::make_unique<Impl>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), 0, &error, &offset, nullptr);
    if (!impl_->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument(std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                                    std::to_string(offset));
    }
    impl_->jit = pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    impl_->match = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    for (const char* marker : {"(?", "\\b", "\\B", "\\z", "\\Z", "\\G", "\\K"})
        if (expression.find(marker) != std::string::npos) impl_->looksAround = true;
}

PathRegex::~PathRegex() {
    pcre2_match_data_free(impl_->match);
    pcre2_code_free(impl_->code);
}

bool PathRegex::matches(std::string_view path) const {
    int rc =
        pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0, impl_->match, nullptr);
    return rc >= 0;
}

Reach PathRegex::reachBelow(std::string_view prefix) const {
    // A match on prefix + one more byte that ends inside the prefix never looked at what follows it, so
    // every longer path with that prefix matches as well.
    if (!impl_->looksAround) {
        std::string probe(prefix);
        probe += '\x01';
        int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(probe.data()), probe.size(), 0, 0, impl_->match,
                             nullptr);
        if (rc >= 0 && pcre2_get_ovector_pointer(impl_->match)[1] <= prefix.size()) return Reach::all;
    }
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(prefix.data()), prefix.size(), 0, PCRE2_PARTIAL_HARD,
                         impl_->match, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return Reach::none;
    return Reach::some;
}

}  // namespace qv::sandbox
