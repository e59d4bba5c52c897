#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/policy/PatternRule.h"
#include "core/policy/Policy.h"
#include "core/policy/PolicyBuilder.h"
#include "platform/paths/PlatformPaths.h"

// The protections and openings every policy carries without a rule naming them.
namespace qv::BuiltinPaths {

// Home-relative lists, in the order the policy writes them.
extern const std::vector<std::string> shellStartupFiles;   // 11 start-up files
extern const std::vector<std::string> configurationFiles;  // 7 files tools read
extern const std::vector<std::string> toolFolders;         // 23 folders of tool caches and toolchains
// The 13 credential stores every platform has, then the platform's own additions.
std::vector<std::string> credentialStores(const PlatformPaths& platform = PlatformPaths::current());

}  // namespace qv::BuiltinPaths

namespace qv {

// The four folders no rule can make writable from inside: the launcher store, the session registry and the
// two launcher bundle folders.
std::vector<std::string> writeFloorPaths(const std::string& home);
// The app's log folder, followed by `extra`.
std::vector<std::string> logFolderPaths(const std::string& home, const std::vector<std::string>& extra);

}  // namespace qv

namespace qv::PolicyBuilder {

// With `keychain`: the login keychain folder; else empty.
std::vector<std::string> keychainPaths(const std::string& home, bool keychain);
// With `toolchain`: the credential stores that lie inside a tool folder (home-relative), which the writable
// tool folders would otherwise open; else empty.
std::vector<std::string> credentialStoresInToolFolders(bool toolchain,
                                                       const PlatformPaths& platform = PlatformPaths::current());
// The ~/Library folders every process writes; with `toolchain` then the tool folders and tool data folders.
std::vector<std::string> essentialPaths(const std::string& home, bool toolchain);
// With `toolchain`: the zsh completion cache, whose name is not fixed; else empty.
std::vector<PatternRule> essentialPatterns(const std::string& home, bool toolchain);
// Parts of the home folder every process reads but none should write.
std::vector<std::string> essentialReadOnlyPaths(const std::string& home);
// Shell start-up files (with `toolchain` also configuration files) and the files they load, unless opened.
std::vector<std::string> readOnlyFiles(const std::string& home, const std::set<std::string>& opened, bool toolchain,
                                       const PlatformPaths& platform = PlatformPaths::current());
// Hidden folders of the home folder that hold a file a start-up file loads, unless opened.
std::vector<std::string> startupFileFolders(const std::string& home, const std::set<std::string>& opened,
                                            const PlatformPaths& platform = PlatformPaths::current());
// Login-PATH folders inside the home folder that exist, in PATH order.
std::vector<std::string> pathBinDirs(const std::string& home);
// Adds the launcher store and session registry to `readOnly` when a rule opens them or a folder above them.
void protectStoreFolders(const std::string& home, const std::set<std::string>& opened, std::set<std::string>& readOnly);
// Removable volumes and other users' home folders: refused whatever the rules say.
std::vector<std::string> systemDeniedPaths(const std::string& home,
                                           const PlatformPaths& platform = PlatformPaths::current());
// Credential sockets of the user's runtime folder that stay closed without the keychain, unless opened.
std::vector<std::string> closedCredentialSockets(bool keychain, const std::set<std::string>& opened,
                                                 const PlatformPaths& platform = PlatformPaths::current());
// The three lists concatenated, each path at its first occurrence only.
std::vector<std::string> allowedPaths(const std::vector<std::string>& readWrite,
                                      const std::vector<std::string>& appDataPaths,
                                      const std::vector<std::string>& argumentPaths);
// Shell start-up files a read-write rule re-exposes.
std::vector<std::string> dangerousOverrides(const std::string& home, const std::set<std::string>& readWrite);
// Rule paths at or below a system-denied path.
std::vector<std::string> ineffectiveOverrides(const std::vector<std::string>& readWrite,
                                              const std::set<std::string>& readOnly,
                                              const std::vector<std::string>& systemDenied);
// Read-write rules that the write floor keeps unwritable.
std::vector<std::string> unwritableOverrides(const std::string& home, const std::vector<std::string>& readWrite,
                                             const std::vector<std::string>& pathBinDirs);

// `build` with the path table of another platform (the exact texts of the other platform are compared in
// tests this way).
Policy build(const BuildInputs& inputs, const PlatformPaths& platform);

}  // namespace qv::PolicyBuilder
