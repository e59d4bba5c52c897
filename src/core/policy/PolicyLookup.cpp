/*
 * Answers what a compiled Policy does with a path. The constructor flattens the policy into one
 * ordered entry list: home as blocked, then each layer's literal paths, patterns compiled to
 * regexes, and deny patterns with their skipped-folder restores. System roots, scratch folders and
 * the system keychain sit in a separate fallback list. lookup scans from the end so the last
 * covering entry decides, and consults the fallback only when no policy entry covers the path.
 * Regex entries carry literal prefix and infix texts, so most are rejected by string comparison
 * before the regex runs.
 */
#include "core/policy/PolicyLookup.h"

#include <algorithm>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"
#include "core/policy/GlobPattern.h"

namespace qv {

// Walks the expression left to right, collecting literal runs at group depth 0; a leading "^"
// makes the first run the prefix too, and the longest later run becomes the infix. "^/a/b.*x"
// gives prefix "/a/b" and infix "x"; "^ab*" gives prefix "a".
RequiredText requiredText(const std::string& expression) {
    // Inline options such as "(?i)" change how later text matches; give no hints for them.
    if (expression.find("(?") != std::string::npos) return {};
    RequiredText result;
    std::string run;
    bool inPrefix = !expression.empty() && expression[0] == '^';
    std::size_t i = inPrefix ? 1 : 0;
    int depth = 0;
    // The infix is the longest literal run after the prefix (the prefix is tested on its own).
    auto endRun = [&]() {
        if (!inPrefix && run.size() > result.infix.size()) result.infix = run;
        run.clear();
        inPrefix = false;
    };
    auto dropLast = [&]() {
        if (run.empty()) return;
        run.pop_back();
        if (inPrefix) result.prefix.pop_back();
    };
    for (; i < expression.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(expression[i]);
        // A byte outside ASCII stops the walk; what was gathered so far is kept.
        if (c >= 0x80) break;
        if (c == '[') {
            // A set, possibly nested; a "]" right at its start is ambiguous, so no hints at all.
            std::size_t j = i + 1;
            if (j < expression.size() && expression[j] == '^') ++j;
            if (j < expression.size() && expression[j] == ']') return {};
            int sets = 1;
            // Skips to the matching "]", counting nested "[" and stepping over escaped characters;
            // an unclosed set gives no hints.
            for (; j < expression.size() && sets > 0; ++j) {
                if (expression[j] == '\\') {
                    ++j;
                } else if (expression[j] == '[') {
                    ++sets;
                } else if (expression[j] == ']') {
                    --sets;
                }
            }
            if (sets > 0) return {};
            // The loop's ++i then lands just after the "]"; at depth 0 the set ends the run
            // because it matches a varying character.
            i = j - 1;
            if (depth == 0) endRun();
            continue;
        }
        if (c == '\\') {
            const unsigned char next = i + 1 < expression.size() ? static_cast<unsigned char>(expression[i + 1]) : 0;
            // Escapes with letters or digits (classes, quoting, code points) end the analysis.
            if (next == 0 || next >= 0x80 || std::isalnum(next) != 0) break;
            // Escaped punctuation is a literal, so the regex text "\." adds "." to the run.
            ++i;
            if (depth == 0) {
                run += static_cast<char>(next);
                if (inPrefix) result.prefix += static_cast<char>(next);
            }
            continue;
        }
        // Group contents are skipped by the depth test below, so a group ends the top-level run; a
        // ")" without its "(" gives no hints.
        if (c == '(') {
            if (depth == 0) endRun();
            ++depth;
            continue;
        }
        if (c == ')') {
            if (--depth < 0) return {};
            continue;
        }
        if (depth > 0) {
            continue;
        }
        if (c == '|') return {};
        // A quantifier may repeat its character zero times, so that character leaves the run
        // before the run ends; "{" also skips to its "}". With "ab*c" the infix is "a".
        if (c == '*' || c == '?' || c == '{') {
            dropLast();
            endRun();
            if (c == '{') {
                const std::size_t close = expression.find('}', i);
                if (close == std::string::npos) return {};
                i = close;
            }
            continue;
        }
        // "+" keeps its character, which occurs at least once, but still ends the run; "." and the
        // anchors are not literal.
        if (c == '+' || c == '.' || c == '^' || c == '$') {
            endRun();
            continue;
        }
        run += static_cast<char>(c);
        if (inPrefix) result.prefix += static_cast<char>(c);
    }
    // Alternatives inside a group are fine, outside one they make nothing required.
    for (std::size_t k = i; k < expression.size(); ++k) {
        if (expression[k] == '|' && depth == 0) return {};
    }
    endRun();
    return result;
}

namespace {

// Keeps a lone "/" so the root never becomes empty.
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

// A regex entry first checks its required prefix and infix by plain string comparison, where empty
// texts always pass, and runs the regex only then. A literal entry covers its own path and
// anything below it by component: "/a/b" covers "/a/b/c" but not "/a/bc".
bool covers(const PolicyLookup::Entry& entry, const std::string& path) {
    if (entry.regex) {
        return path.compare(0, entry.required.prefix.size(), entry.required.prefix) == 0 &&
               path.find(entry.required.infix) != std::string::npos && entry.regex->search(path);
    }
    const std::string& own = entry.path;
    if (path.size() < own.size() || path.compare(0, own.size(), own) != 0) return false;
    return path.size() == own.size() || path[own.size()] == '/';
}

// Both closed kinds map to denied; the return after the switch also covers a value outside the
// enum.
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

// Searches from the end, so the entry added last wins; the pointer stays valid while the vector is
// unchanged, and entries are only added by the constructor.
const PolicyLookup::Entry* lastCovering(const std::vector<PolicyLookup::Entry>& entries, const std::string& path) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (covers(*it, path)) return &*it;
    }
    return nullptr;
}

}  // namespace

PolicyLookup::PolicyLookup(const Policy& policy, const PlatformPaths& platform)
    : baseEntries_(systemEntries(platform)), home_(policy.home) {
    // Home goes in first as blocked and listed, so any path below it that no later layer covers is
    // blocked.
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

// The system keychain comes last, so it wins over a system root that contains it.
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

// kinds_ keeps the last kind added for a path. A listed path is walked up to "/", registering each
// component under its parent: "/Users/a/x" adds "x" to "/Users/a", "a" to "/Users" and "Users" to
// "/".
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

// When Regex::compile yields nothing, the expression adds no entry at all.
void PolicyLookup::addExpression(const std::string& path, PolicyNode::Kind kind, const std::string& expression) {
    if (auto regex = Regex::compile(expression)) {
        entries_.push_back({path, kind, std::move(regex), requiredText(expression)});
    }
}

void PolicyLookup::addPattern(const PatternRule& pattern, PolicyNode::Kind kind) {
    // The entry's path, reported as Match::path, is base joined with glob; the regex comes from
    // the glob read relative to its base.
    addExpression(FileKit::join({pattern.base, pattern.glob}), kind, globToRegex(pattern.glob, pattern.base));
}

// Three passes whose order is the precedence. First, the deny patterns become hidden. Then each
// root other than home gets a writable entry per folder the scan never enters. Finally, patterns
// touching such a folder are added as hidden again, so they outrank those restores. The profile's
// denyRuleBlocks emits the same steps.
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

// A covering policy entry decides even when a system entry would be more specific; the fallback is
// reached only when none covers the path.
std::optional<PolicyLookup::Match> PolicyLookup::lookup(const std::string& path) const {
    const Entry* entry = lastCovering(entries_, path);
    if (entry == nullptr) entry = lastCovering(baseEntries_, path);
    if (entry == nullptr) return std::nullopt;
    return Match{entry->path, ruleOf(entry->kind), entry->kind};
}

std::vector<std::string> denyPatternRoots(std::span<const PatternRule> patterns) {
    std::vector<std::string> roots;
    for (const PatternRule& pattern : patterns) {
        // A scoped pattern is rooted at its scope, otherwise at its base; the linear search keeps
        // first-seen order.
        const std::string& root = pattern.scope ? *pattern.scope : pattern.base;
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    return roots;
}

std::vector<std::string> skippedFolderRegexes(const std::string& root) {
    // With root "/p", the prefix matches "/p/" and any folders below it, so the first expression
    // matches "/p/src/.git/x". Every expression ends in "/", so it covers what lies inside such a
    // folder, not the folder's own path.
    const std::string prefix = "^" + escapeRegex(root) + "/([^/]+/)*";
    std::vector<std::string> expressions = {prefix + "\\.[^/]+/"};
    std::vector<std::string> names;
    for (const std::string& name : Glob::skippedFolderNames()) {
        // Names starting with "." are left out because the first expression covers them; sorting
        // gives a stable order.
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) expressions.push_back(prefix + escapeRegex(name) + "/");
    return expressions;
}

}  // namespace qv
