#pragma once

#include <memory>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace qv {

// The order file browsers show names in, for the user's locale: letter case does not decide and numbers
// inside names compare by their value ("Project 2" before "project 10"). One object per thread.
class NameOrder {
public:
    NameOrder();
    ~NameOrder();
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;

    // Negative, zero or positive as a sorts before, with or after b. Texts are UTF-8.
    int compare(std::string_view a, std::string_view b) const;

private:
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace qv
