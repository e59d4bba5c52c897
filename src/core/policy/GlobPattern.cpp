/*
 * Turns glob patterns into regular-expression texts and answers two questions about sets of rule
 * paths. globToRegex escapes the base with escapeRegex, splits the glob with pathComponents and
 * converts each component with globSegmentToRegex, all of which escape literals through
 * appendEscaped. patternTouchesSkippedFolder checks a rule's components against Glob's skipped
 * names, and topmostPaths reduces a set of paths to those not nested in another.
 */
#include "core/policy/GlobPattern.h"

#include "core/policy/Glob.h"

namespace qv {

namespace {

void appendEscaped(std::string& out, char c) {
    if (c == '"') {
        out.push_back('.');
        return;
    }
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
}

}  // namespace

std::string escapeRegex(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) appendEscaped(out, c);
    return out;
}

std::vector<std::string> pathComponents(std::string_view text) {
    std::vector<std::string> components;
    std::size_t start = 0;
    // Same splitting as Glob's splitComponents: "/a//b/" gives {"a", "b"}.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) components.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string globSegmentToRegex(std::string_view component) {
    std::string out;
    bool inClass = false;
    for (std::size_t i = 0; i < component.size(); ++i) {
        const char c = component[i];
        if (inClass) {
            if (c == '"') continue;
            out.push_back(c);
            if (c == ']') inClass = false;
        } else if (c == '*') {
            // A first "*" needs at least one character that is neither "." nor "/", so "*.log"
            // gives "[^./][^/]*\.log" and never matches ".log".
            out += i == 0 ? "[^./][^/]*" : "[^/]*";
        } else if (c == '?') {
            out += i == 0 ? "[^./]" : "[^/]";
        } else if (c == '[') {
            out.push_back(c);
            inClass = true;
        } else {
            appendEscaped(out, c);
        }
    }
    if (inClass) out.push_back(']');
    return out;
}

std::string globToRegex(std::string_view glob, std::string_view base) {
    std::string out = "^" + escapeRegex(base);
    std::string_view separator = "/";
    for (const std::string& component : pathComponents(glob)) {
        if (component == "**") {
            separator = "/([^/]+/)*";
            continue;
        }
        out += separator;
        out += globSegmentToRegex(component);
        separator = "/";
    }
    out += "(/|$)";
    return out;
}

bool patternTouchesSkippedFolder(const PatternRule& rule) {
    for (const std::string& component : pathComponents(rule.glob)) {
        if (component == "**") continue;
        // front() is always valid because pathComponents never yields an empty component.
        if (component.front() == '.' || Glob::skippedFolderNames().count(component)) return true;
    }
    return false;
}

// Quadratic in the set size. The "/" appended to each prefix keeps "/ab" from counting as below
// "/a". For example root /h with {/a, /a/b, /c, /h/x} gives {/a, /c}.
std::vector<std::string> topmostPaths(const std::string& root, const std::set<std::string>& paths) {
    const std::string rootPrefix = root + "/";
    std::vector<std::string> result;
    for (const std::string& path : paths) {
        if (path == root || path.rfind(rootPrefix, 0) == 0) continue;
        bool below = false;
        for (const std::string& other : paths) {
            if (other != path && path.rfind(other + "/", 0) == 0) {
                below = true;
                break;
            }
        }
        if (!below) result.push_back(path);
    }
    return result;
}

}  // namespace qv
