#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qv::sandbox {

// How a filter relates to the paths strictly below a folder.
enum class Reach {
    none,  // matches no path below the folder
    all,   // matches every path below the folder, names created later included
    some,  // may match some of them
};

// A regular expression of the profile, matched against whole paths as bytes (paths need not be UTF-8).
class PathRegex {
public:
    // Throws std::invalid_argument with the compiler's message when the expression does not compile.
    explicit PathRegex(const std::string& expression);
    ~PathRegex();
    PathRegex(const PathRegex&) = delete;
    PathRegex& operator=(const PathRegex&) = delete;

    bool matches(std::string_view path) const;
    // `prefix` is a folder followed by "/". Answers with partial matching, so `none` and `all` are certain
    // and anything undecided is `some`.
    Reach reachBelow(std::string_view prefix) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::sandbox
