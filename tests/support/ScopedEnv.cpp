/*
 * Saves a variable's value on construction, then restores or unsets it on destruction.
 */
#include "support/ScopedEnv.h"

#include <cstdlib>
#include <utility>

namespace qv::test {

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : ScopedEnv(std::move(name)) {
    if (value != nullptr) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    // A variable that was absent at construction is unset again, even if the test set it since.
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace qv::test
