#include "core/policy/PolicyLookup.h"

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"
#include "core/policy/GlobPattern.h"

namespace qv {

namespace {

// The text every match must start with: the literal characters after a leading "^", up to the first
// character with a meaning of its own. Empty when the expression gives no such guarantee.
std::string requiredPrefix(const std::string& expression) {
    if (expression.empty() || expression[0] != '^') return "";
    // An alternative outside any group would make the prefix optional.
    int depth = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '\\') {
            ++i;
        } else if (inClass) {
            if (c == ']') inClass = false;
        } else if (c == '[') {
            inClass = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && depth == 0) {
            return "";
        }
    }
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string prefix;
    for (std::size_t i = 1; i < expression.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(expression[i]);
        if (c >= 0x80) break;
        if (c == '\\') {
            if (i + 1 >= expression.size()) break;
            const unsigned char next = static_cast<unsigned char>(expression[i + 1]);
            if (next >= 0x80 || std::isalnum(next) != 0) break;
            prefix += static_cast<char>(next);
            ++i;
            continue;
        }
        if (special.find(static_cast<char>(c)) != std::string::npos) {
            // A quantifier applies to the character before it, which is then no longer required.
            if ((c == '?' || c == '*' || c == '{') && !prefix.empty()) prefix.pop_back();
            break;
        }
        prefix += static_cast<char>(c);
    }
    return prefix;
}

}  // namespace

namespace {

std::string withoutTrailingSlashes(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

// The path without its last component ("/" for a component directly below the root, "" without any "/").
std::string parentPath(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool covers(const PolicyLookup::Entry& entry, const std::string& path) {
    if (entry.regex) {
        return path.compare(0, entry.requiredPrefix.size(), entry.requiredPrefix) == 0 && entry.regex->search(path);
    }
    const std::string& own = entry.path;
    if (path.size() < own.size() || path.compare(0, own.size(), own) != 0) return false;
    return path.size() == own.size() || path[own.size()] == '/';
}

AccessRule ruleOf(PolicyNode::Kind kind) {
    switch (kind) {
        case PolicyNode::Kind::blocked:
        case PolicyNode::Kind::hidden:
            return AccessRule::denied;
        case PolicyNode::Kind::readOnly:
            return AccessRule::readOnly;
        case PolicyNode::Kind::workDir:
            return AccessRule::readWrite;
    }
    return AccessRule::denied;
}

const PolicyLookup::Entry* lastCovering(const std::vector<PolicyLookup::Entry>& entries, const std::string& path) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (covers(*it, path)) return &*it;
    }
    return nullptr;
}

}  // namespace

PolicyLookup::PolicyLookup(const Policy& policy, const PlatformPaths& platform)
    : baseEntries_(systemEntries(platform)), home_(policy.home) {
    add(policy.home, PolicyNode::Kind::blocked, true);
    for (const Policy::Layer& layer : policy.layers()) {
        if (const auto* paths = std::get_if<Policy::PathsLayer>(&layer)) {
            for (const std::string& path : paths->paths) add(path, paths->kind, paths->listed);
        } else if (const auto* rules = std::get_if<Policy::RulesLayer>(&layer)) {
            for (const PatternRule& rule : rules->rules) addPattern(rule, rules->kind);
        } else if (const auto* deny = std::get_if<Policy::DenyPatternsLayer>(&layer)) {
            addDenyPatterns(deny->rules, policy.home);
        }
    }
}

std::vector<PolicyLookup::Entry> PolicyLookup::systemEntries(const PlatformPaths& platform) {
    std::vector<Entry> entries;
    for (const std::string& root : platform.systemRoots) entries.push_back({root, PolicyNode::Kind::readOnly, {}, {}});
    for (const std::string& folder : platform.scratchFoldersWith(PlatformPaths::runtimeFolder())) {
        entries.push_back({folder, PolicyNode::Kind::workDir, {}, {}});
    }
    for (const std::string& keychain : platform.systemKeychain) {
        entries.push_back({keychain, PolicyNode::Kind::blocked, {}, {}});
    }
    return entries;
}

void PolicyLookup::add(const std::string& path, PolicyNode::Kind kind, bool listed) {
    entries_.push_back({path, kind, {}, {}});
    kinds_[path] = kind;
    if (!listed) return;
    std::string current = path;
    while (current.find('/') != std::string::npos && current != "/") {
        const std::string parent = parentPath(current);
        if (parent == current) break;
        childNames_[parent].insert(lastComponent(current));
        current = parent;
    }
}

void PolicyLookup::addExpression(const std::string& path, PolicyNode::Kind kind, const std::string& expression) {
    if (auto regex = Regex::compile(expression)) {
        entries_.push_back({path, kind, std::move(regex), requiredPrefix(expression)});
    }
}

void PolicyLookup::addPattern(const PatternRule& pattern, PolicyNode::Kind kind) {
    addExpression(FileKit::join({pattern.base, pattern.glob}), kind, globToRegex(pattern.glob, pattern.base));
}

void PolicyLookup::addDenyPatterns(std::span<const PatternRule> patterns, const std::string& home) {
    for (const PatternRule& pattern : patterns) addPattern(pattern, PolicyNode::Kind::hidden);
    for (const std::string& root : denyPatternRoots(patterns)) {
        if (root == home) continue;
        for (const std::string& expression : skippedFolderRegexes(root)) {
            addExpression(root, PolicyNode::Kind::workDir, expression);
        }
    }
    for (const PatternRule& pattern : patterns) {
        if (patternTouchesSkippedFolder(pattern)) addPattern(pattern, PolicyNode::Kind::hidden);
    }
}

std::optional<PolicyLookup::Match> PolicyLookup::lookup(const std::string& path) const {
    const Entry* entry = lastCovering(entries_, path);
    if (entry == nullptr) entry = lastCovering(baseEntries_, path);
    if (entry == nullptr) return std::nullopt;
    return Match{entry->path, ruleOf(entry->kind), entry->kind};
}

std::vector<std::string> denyPatternRoots(std::span<const PatternRule> patterns) {
    std::vector<std::string> roots;
    for (const PatternRule& pattern : patterns) {
        const std::string& root = pattern.scope ? *pattern.scope : pattern.base;
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    return roots;
}

std::vector<std::string> skippedFolderRegexes(const std::string& root) {
    const std::string prefix = "^" + escapeRegex(root) + "/([^/]+/)*";
    std::vector<std::string> expressions = {prefix + "\\.[^/]+/"};
    std::vector<std::string> names;
    for (const std::string& name : Glob::skippedFolderNames()) {
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) expressions.push_back(prefix + escapeRegex(name) + "/");
    return expressions;
}

}  // namespace qv
