#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/policy/PolicyBuilder.h"
#include "platform/paths/PlatformPaths.h"

// The scan of deny lines and rule folders: deny lines become hidden paths and deny patterns, and every rule
// folder is walked for nested rule files. Rule folders are scanned concurrently and merged in their order.
namespace qv::PolicyBuilder {

// Never fails. Without `ruleFolders` they are computed from the rule lines. `extraPaths` (app data, argument
// and keychain paths) get deny patterns but are not searched.
ScanResult scan(const std::string& home, const std::vector<std::string>& workDirs, const std::set<std::string>& opened,
                const std::vector<std::string>& rules, const std::optional<std::vector<std::string>>& ruleFolders,
                bool toolchain, const std::vector<std::string>& extraPaths,
                const PlatformPaths& platform = PlatformPaths::current());

// The work item of one rule folder: its deny globs, the rule files above it, and the walk below it.
void scanRuleFolder(const std::string& folder, ScanResult& into, const std::vector<std::string>& denyGlobs,
                    const std::set<std::string>& opened, const std::string& home);

// Walks `folder` and the folders below it (no dot folders, skipped names, links or other volumes) and applies
// each rule file it finds. A rule file that is a link leading out of `ruleFolder` is ignored.
void walkRuleFolder(const std::string& folder, const std::string& ruleFolder, const std::string& home,
                    ScanResult& into);

// Makes an existing rule file readable but never writable (its link-resolved path joins `readOnly`).
void protectRuleFile(const std::string& file, ScanResult& into);

// The rule files the walk of `folder` would apply, appended to `into`; a folder closed by its own rule file
// ends its branch.
void collectRuleFiles(const std::string& folder, std::vector<std::string>& into);

}  // namespace qv::PolicyBuilder
