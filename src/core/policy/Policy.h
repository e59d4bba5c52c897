#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/policy/NetworkAccess.h"
#include "core/policy/PatternRule.h"
#include "core/policy/PolicyNode.h"

namespace qv {

// The compiled access policy of one launch. Built whole by `PolicyBuilder::build` and never changed afterwards.
// Paths are absolute texts; lists keep their order; no field is optional.
struct Policy {
    // 1. The home folder the policy was built for.
    std::string home;
    // 2. The project folders, exactly as passed to the builder.
    std::vector<std::string> workDirs;
    // 3. Parts of the home folder every process reads but must not write.
    std::vector<std::string> essentialReadOnlyPaths;
    // 4. Paths opened read-write: rule paths (project folders first), app data, argument paths; each once.
    std::vector<std::string> allowedPaths;
    // 5. Read-write paths written as patterns in "RW:" lines.
    std::vector<PatternRule> allowedPatterns;
    // 6. Writable parts of the home folder every process needs (and the tool folders with toolchain access).
    std::vector<std::string> essentialPaths;
    // 7. Writable names that are not fixed (with toolchain access), else empty.
    std::vector<PatternRule> essentialPatterns;
    // 8. The login keychain folder when the app needs a keychain, else empty.
    std::vector<std::string> keychainPaths;
    // 9. Readable, not writable paths; sorted ascending by text comparison, each once.
    std::vector<std::string> readOnlyDirs;
    // 10. Read-only paths written as patterns in "RO:" lines.
    std::vector<PatternRule> readOnlyPatterns;
    // 11. Shell start-up files, configuration files and what the start-up files load: readable, never writable.
    std::vector<std::string> readOnlyFiles;
    // 12. Existing paths closed by deny rules or by a rule file that closes its folder; not de-duplicated.
    std::vector<std::string> hiddenPaths;
    // 13. The deny rules as patterns, so names created during the session are covered too; each once.
    std::vector<PatternRule> hiddenPatterns;
    // 14. Paths a deny rule matched but an "RW:" or "RO:" rule names; they stay open.
    std::vector<std::string> reopenedOverrides;
    // 15. Every rule file whose lines were applied, the one in the home folder first when it exists; each once.
    std::vector<std::string> ruleFiles;
    // 16. Exceptions ("!" lines) carved back out of closed paths.
    std::vector<std::string> exposedPaths;
    // 17. Paths refused whatever the rules say (volumes, other users' home folders).
    std::vector<std::string> systemDeniedPaths;
    // 18. Warning: read-write rules that open a shell start-up file.
    std::vector<std::string> dangerousOverrides;
    // 19. Warning: rule paths at or below a system-denied path; they have no effect.
    std::vector<std::string> ineffectiveOverrides;
    // 20. With toolchain access: login-PATH folders inside the home folder; else empty.
    std::vector<std::string> pathBinDirs;
    // 21. Warning: read-write rules the profile keeps unwritable anyway.
    std::vector<std::string> unwritableOverrides;
    // 22. Developer tools allowed: tool folders writable, job creation allowed.
    bool toolchain = false;
    // 23. Files and links may be handed to other apps.
    bool openWithOtherApps = false;
    // 24. The network setting.
    NetworkAccess network = NetworkAccess::full;

    bool operator==(const Policy&) const = default;

    // One group of policy entries with the kind it gives. The spans view the policy's own lists and stay valid
    // as long as the policy they came from.
    struct PathsLayer {
        std::span<const std::string> paths;
        PolicyNode::Kind kind;
        // Whether the paths are registered as children of their folders for folder listings.
        bool listed;
    };
    struct RulesLayer {
        std::span<const PatternRule> rules;
        PolicyNode::Kind kind;
    };
    // Deny patterns: always hidden, with extra handling by the path queries and the profile.
    struct DenyPatternsLayer {
        std::span<const PatternRule> rules;
    };
    using Layer = std::variant<PathsLayer, RulesLayer, DenyPatternsLayer>;

    // The 14 layers in their fixed order; later layers win in the path queries, and the profile walks the same
    // order. `ruleFiles`, `workDirs`, `pathBinDirs`, the warning lists and the switches are in no layer.
    std::vector<Layer> layers() const;
};

}  // namespace qv
