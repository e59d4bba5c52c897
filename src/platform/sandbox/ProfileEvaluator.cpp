/*
 * Turns a parsed profile into answers about files and network. The constructor keeps every network
 * rule whole. It rebuilds each file rule as a FileRule whose filters are indices into the shared
 * fileFilters_ list, with subpaths trimmed and regular expressions compiled once. access and
 * decide walk the file rules last to first for one path at a time. A Scope, built per folder from
 * its parent, caches each filter's Reach and keeps only the rules still live, so a file-system
 * walk can ask uniform() for a whole subtree or Scope::access for a single path. Network questions
 * probe the kept network rules with fixed targets.
 */
#include "platform/sandbox/ProfileEvaluator.h"

#include <stdexcept>

namespace qv::sandbox {
namespace {

// True when path is folder itself or lies below it on a component boundary: with folder "/a", both
// "/a" and "/a/b" match but "/ab" does not. The root matches every absolute path, because
// appending '/' to "/" would test for a double slash.
bool isBelowOrSame(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Drops trailing slashes so that "/a/" compares like "/a" in isBelowOrSame; a lone "/" is kept
// because the loop stops at size 1.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A probe target for network rules: whether the address is loopback, and its port.
struct IpTarget {
    bool loopback;
    int port;
};

// A filter matches when it is not loopback-only or the target is loopback, and its port is the
// wildcard -1 or equals the target's. So "localhost:*" matches {true, 5432} but not {false, 443}.
bool ipMatches(const IpFilter& filter, const IpTarget& target) {
    return (!filter.loopbackOnly || target.loopback) && (filter.port < 0 || filter.port == target.port);
}

// Network decisions: a rule naming the operation itself decides before a `network*` rule; within each, the
// last match wins. `matches` says whether a filter applies to the target at hand.
template <typename FilterMatch>
bool networkAllows(const std::vector<Rule>& rules, std::uint32_t operation, FilterMatch matches) {
    // The specific operation bit is searched over all rules first, and kNetworkAll is tried only
    // when none of those rules matches. So a late network* allow cannot override an earlier
    // network-outbound deny.
    for (std::uint32_t bit : {operation, static_cast<std::uint32_t>(kNetworkAll)}) {
        for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
            if (!(rule->operations & bit)) continue;
            // A rule without filters matches everything; otherwise any one of its filters is
            // enough.
            bool hit = rule->filters.empty();
            for (const Filter& filter : rule->filters) hit = hit || matches(filter);
            if (hit) return rule->allow;
        }
    }
    // When no rule matches, the answer is deny.
    return false;
}

// Only remote-ip filters count here, so rules that filter by local address or by path never decide
// an outbound IP connection.
bool allowsOutbound(const std::vector<Rule>& rules, IpTarget target) {
    return networkAllows(rules, kNetworkOutbound,
                         [&](const Filter& f) { return f.kind == Filter::Kind::remoteIp && ipMatches(f.ip, target); });
}

// A connect to a Unix socket is judged as network-outbound. The path matches subpath filters at or
// below the trimmed folder and literal filters exactly; regex and address filters never match it.
bool allowsUnixConnect(const std::vector<Rule>& rules, const std::string& path) {
    return networkAllows(rules, kNetworkOutbound, [&](const Filter& f) {
        if (f.kind == Filter::Kind::subpath) return isBelowOrSame(path, withoutTrailingSlashes(f.text));
        return f.kind == Filter::Kind::literal && f.text == path;
    });
}

}  // namespace

// Copies every rule that touches any network operation, then builds a FileRule for each rule
// naming file* or file-write*; one rule can land in both lists. A rule with only
// file-read-metadata produces no file rule.
ProfileEvaluator::ProfileEvaluator(const Profile& profile) {
    for (const Rule& rule : profile.rules) {
        if (rule.operations & (kNetworkAll | kNetworkOutbound | kNetworkBind | kNetworkInbound))
            networkRules_.push_back(rule);
        bool readClass = rule.operations & kFileAll;
        bool writeClass = rule.operations & kFileWrite;
        if (!readClass && !writeClass) continue;
        FileRule fileRule{rule.allow, readClass, writeClass, {}};
        // anyFileFilter starts true only for rules without filters, which match every path. A rule
        // with filters is kept only if at least one of them can match a path.
        bool anyFileFilter = rule.filters.empty();
        for (const Filter& filter : rule.filters) {
            // Each kept filter is appended to fileFilters_ and its index is stored in the rule. A
            // Scope's reach_ uses the same indices.
            FileFilter fileFilter{filter.kind, {}, nullptr};
            switch (filter.kind) {
                case Filter::Kind::subpath:
                    fileFilter.path = withoutTrailingSlashes(filter.text);
                    break;
                case Filter::Kind::literal:
                    fileFilter.path = filter.text;
                    break;
                case Filter::Kind::regex:
                    try {
                        // Compiled once and shared by pointer. An invalid_argument from PathRegex
                        // becomes a ProfileError carrying the rule's line.
                        fileFilter.regex = std::make_shared<PathRegex>(filter.text);
                    } catch (const std::invalid_argument& e) {
                        throw ProfileError("line " + std::to_string(rule.line) + ": regular expression " + filter.text +
                                           " does not compile: " + e.what());
                    }
                    break;
                default:
                    // continue skips the bookkeeping below, so address filters take no slot in
                    // fileFilters_ and no index in the rule.
                    continue;  // address filters never match a path
            }
            anyFileFilter = true;
            fileRule.filters.push_back(fileFilters_.size());
            fileFilters_.push_back(std::move(fileFilter));
        }
        // A file rule whose filters are all about addresses matches no path at all.
        if (anyFileFilter) fileRules_.push_back(std::move(fileRule));
    }
}

ProfileEvaluator::~ProfileEvaluator() = default;

// Tests one stored filter against a full path. Regex is the only other kind that can reach the
// default branch, since address filters are never stored.
bool ProfileEvaluator::filterMatches(std::size_t index, std::string_view path) const {
    const FileFilter& filter = fileFilters_[index];
    switch (filter.kind) {
        case Filter::Kind::subpath:
            return isBelowOrSame(path, filter.path);
        case Filter::Kind::literal:
            return path == filter.path;
        default:
            return filter.regex->matches(path);
    }
}

// Classifies a filter against every path strictly below folder: all when each such path matches,
// none when none can, and some when it depends on the path. The prefix gets a trailing slash
// except at the root. With folder "/a", a literal "/a/b" is some, a literal "/ab" or "/a" is none,
// and a subpath "/" or "/a" is all. Regex filters get their answer from reachBelow for the prefix.
Reach ProfileEvaluator::filterReach(std::size_t index, const std::string& folder) const {
    const FileFilter& filter = fileFilters_[index];
    std::string prefix = folder == "/" ? folder : folder + "/";
    switch (filter.kind) {
        case Filter::Kind::subpath:
            if (isBelowOrSame(folder, filter.path)) return Reach::all;
            return filter.path.starts_with(prefix) ? Reach::some : Reach::none;
        case Filter::Kind::literal:
            return filter.path.starts_with(prefix) ? Reach::some : Reach::none;
        default:
            return filter.regex->reachBelow(prefix);
    }
}

// A rule matches when it has no filters or when any of its filters matches. With a reach vector,
// filters already all or none for the folder skip the path test; without one, every filter counts
// as some and is tested.
bool ProfileEvaluator::ruleMatches(std::size_t rule, std::string_view path, const std::vector<Reach>* reach) const {
    const FileRule& fileRule = fileRules_[rule];
    if (fileRule.filters.empty()) return true;
    for (std::size_t index : fileRule.filters) {
        Reach r = reach ? (*reach)[index] : Reach::some;
        if (r == Reach::all || (r == Reach::some && filterMatches(index, path))) return true;
    }
    return false;
}

// Walks the rules last to first, so the last matching rule of the class wins. nullopt means no
// rule of that class matched.
std::optional<bool> ProfileEvaluator::decide(bool writeClass, std::string_view path) const {
    for (std::size_t i = fileRules_.size(); i-- > 0;) {
        const FileRule& rule = fileRules_[i];
        if ((writeClass ? rule.writeClass : rule.readClass) && ruleMatches(i, path, nullptr)) return rule.allow;
    }
    return std::nullopt;
}

// Collects, from the last rule backward, the verdicts of rules that may match below the folder: 1
// for deny and 2 for allow. A rule that matches all of the folder ends the search, because no
// earlier rule is ever consulted there.
int ProfileEvaluator::possibleVerdicts(bool writeClass, const std::vector<Reach>& reach) const {
    int verdicts = 0;
    for (auto rule = fileRules_.rbegin(); rule != fileRules_.rend(); ++rule) {
        if (!(writeClass ? rule->writeClass : rule->readClass)) continue;
        Reach ruleReach = rule->filters.empty() ? Reach::all : Reach::none;
        for (std::size_t index : rule->filters) {
            if (reach[index] == Reach::all) ruleReach = Reach::all;
            if (reach[index] == Reach::some && ruleReach == Reach::none) ruleReach = Reach::some;
        }
        if (ruleReach == Reach::none) continue;
        verdicts |= rule->allow ? 2 : 1;
        if (ruleReach == Reach::all) return verdicts;
    }
    // With no covering rule, write falls through to the read class, as access falls back to read,
    // and read falls through to the default deny. For example, a lone file-write* allow with reach
    // some yields 2|1 = 3.
    return verdicts | (writeClass ? possibleVerdicts(false, reach) : 1);
}

// Write falls back to the read verdict when no file-write* rule matches, and read falls back to
// deny. So a path allowed only by file* is both readable and writable.
Access ProfileEvaluator::access(std::string_view path) const {
    bool read = decide(false, path).value_or(false);
    return {read, decide(true, path).value_or(read)};
}

NetworkMode ProfileEvaluator::networkMode() const {
    // Probing with a well-known port of a remote host and of a local service tells the three texts apart.
    if (allowsOutbound(networkRules_, {false, 443})) return NetworkMode::full;
    // Otherwise a loopback target on port 5432 being allowed means local only. Just these two
    // targets are probed, so the mode reflects what the rules say for them.
    if (allowsOutbound(networkRules_, {true, 5432})) return NetworkMode::local;
    return NetworkMode::off;
}

// For each deny rule covering outbound connections, its literal and subpath filter texts are
// reported as written when the whole rule set still refuses a Unix connect there. A later allow
// for that path keeps it off the list, and a path named by two deny rules appears twice.
std::vector<std::string> ProfileEvaluator::deniedSocketPaths() const {
    std::vector<std::string> paths;
    for (const Rule& rule : networkRules_) {
        if (rule.allow || !(rule.operations & (kNetworkOutbound | kNetworkAll))) continue;
        for (const Filter& filter : rule.filters) {
            if (filter.kind != Filter::Kind::literal && filter.kind != Filter::Kind::subpath) continue;
            if (!allowsUnixConnect(networkRules_, filter.text)) paths.push_back(filter.text);
        }
    }
    return paths;
}

ProfileEvaluator::Scope::Scope(const ProfileEvaluator& evaluator, const Scope* parent, std::string path)
    : evaluator_(evaluator), path_(std::move(path)) {
    // parent must come from the same evaluator, since reach_ is indexed by position in
    // fileFilters_.
    std::size_t count = evaluator.fileFilters_.size();
    reach_.resize(count, Reach::some);
    for (std::size_t i = 0; i < count; ++i) {
        // What is decided for a folder stays decided for everything below it.
        if (parent && parent->reach_[i] != Reach::some)
            reach_[i] = parent->reach_[i];
        else
            reach_[i] = evaluator.filterReach(i, path_);
    }
    // For each class, collects the live rules last to first. It skips rules that nothing can reach
    // below the folder and stops after the first rule that covers all of it, mirroring
    // possibleVerdicts. verdict then checks only these rules, in this order.
    const auto& rules = evaluator.fileRules_;
    for (bool writeClass : {false, true}) {
        std::vector<std::size_t>& live = writeClass ? writeRules_ : readRules_;
        for (std::size_t i = rules.size(); i-- > 0;) {
            if (!(writeClass ? rules[i].writeClass : rules[i].readClass)) continue;
            Reach ruleReach = rules[i].filters.empty() ? Reach::all : Reach::none;
            for (std::size_t index : rules[i].filters) {
                if (reach_[index] == Reach::all) ruleReach = Reach::all;
                if (reach_[index] == Reach::some && ruleReach == Reach::none) ruleReach = Reach::some;
            }
            if (ruleReach == Reach::none) continue;
            live.push_back(i);
            if (ruleReach == Reach::all) break;
        }
    }
}

// Returns the allow flag of the first live rule that matches. The list is already last-first, and
// reach_ lets decided filters skip the path test, so path must lie below this folder.
std::optional<bool> ProfileEvaluator::Scope::verdict(const std::vector<std::size_t>& rules,
                                                     std::string_view path) const {
    for (std::size_t rule : rules)
        if (evaluator_.ruleMatches(rule, path, &reach_)) return evaluator_.fileRules_[rule].allow;
    return std::nullopt;
}

// A value of 3 means both verdicts remain possible, so the subtree is not uniform. Otherwise 2
// means allow and 1 means deny for every path below; possibleVerdicts never yields 0.
std::optional<Access> ProfileEvaluator::Scope::uniform() const {
    int read = evaluator_.possibleVerdicts(false, reach_);
    int write = evaluator_.possibleVerdicts(true, reach_);
    if (read == 3 || write == 3) return std::nullopt;
    return Access{read == 2, write == 2};
}

// Uses the same fallback as ProfileEvaluator::access, but over the folder's live rules only.
Access ProfileEvaluator::Scope::access(std::string_view path) const {
    bool read = verdict(readRules_, path).value_or(false);
    return {read, verdict(writeRules_, path).value_or(read)};
}

}  // namespace qv::sandbox
