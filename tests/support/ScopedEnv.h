#pragma once

#include <optional>
#include <string>

namespace qv::test {

// Puts one environment variable back as it was when the object was made, whatever the test set it to since.
class ScopedEnv {
public:
    // Only remembers the current value.
    explicit ScopedEnv(std::string name);
    // Remembers the current value, then sets `value`; a null `value` unsets the variable.
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace qv::test
