#pragma once

#include "platform/sandbox/PathRegex.h"
#include "platform/sandbox/Profile.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sandbox {

struct Access {
    bool read = false;
    bool write = false;
    bool operator==(const Access&) const = default;
};

enum class NetworkMode { full, local, off };

// Answers what a profile allows, in the profile language's order of decision: nothing is allowed unless a
// rule allows it; among the rules of one operation the last one that matches wins; for writing, a matching
// `file-write*` rule decides before any `file*` rule, wherever it stands.
class ProfileEvaluator {
public:
    // Throws ProfileError when a regular expression of the profile does not compile.
    explicit ProfileEvaluator(const Profile& profile);
    ~ProfileEvaluator();

    Access access(std::string_view path) const;
    bool readable(std::string_view path) const { return access(path).read; }
    bool writable(std::string_view path) const { return access(path).write; }

    NetworkMode networkMode() const;
    // Unix socket paths named by a network deny rule that the profile refuses to connect to.
    std::vector<std::string> deniedSocketPaths() const;

    // How each file filter relates to the paths below one folder; the walk over the file system carries
    // one of these per folder so that a filter already decided for a folder is not tested again below it.
    class Scope {
    public:
        // The scope of the folder `path` inside `parent` (the root scope when `parent` is null).
        Scope(const ProfileEvaluator& evaluator, const Scope* parent, std::string path);
        const std::string& path() const { return path_; }
        // One access for the folder's whole subtree, when no filter can tell its paths apart.
        std::optional<Access> uniform() const;
        // The access of a path directly inside or below this folder.
        Access access(std::string_view path) const;

    private:
        std::optional<bool> verdict(const std::vector<std::size_t>& rules, std::string_view path) const;

        const ProfileEvaluator& evaluator_;
        std::string path_;
        std::vector<Reach> reach_;  // one per file filter
        // Per class, the rules that can still match below the folder, last rule first, ending with the
        // first one that matches all of it.
        std::vector<std::size_t> readRules_;
        std::vector<std::size_t> writeRules_;
    };

private:
    friend class Scope;
    struct FileFilter {
        Filter::Kind kind;
        std::string path;
        std::shared_ptr<PathRegex> regex;
    };
    struct FileRule {
        bool allow;
        bool readClass;                    // file*
        bool writeClass;                   // file-write*
        std::vector<std::size_t> filters;  // indices into fileFilters_; empty matches everything
    };
    bool filterMatches(std::size_t index, std::string_view path) const;
    Reach filterReach(std::size_t index, const std::string& folder) const;

    // The verdict of the last matching file rule of one class for a path, if any rule matches.
    std::optional<bool> decide(bool writeClass, std::string_view path) const;
    bool ruleMatches(std::size_t rule, std::string_view path, const std::vector<Reach>* reach) const;
    // Which verdicts are still possible for paths below a folder: bit 0 deny, bit 1 allow.
    int possibleVerdicts(bool writeClass, const std::vector<Reach>& reach) const;

    std::vector<FileFilter> fileFilters_;
    std::vector<FileRule> fileRules_;
    std::vector<Rule> networkRules_;
};

}  // namespace qv::sandbox
