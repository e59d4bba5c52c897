#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// The absolute, operating-system specific paths the policy, its texts and the redaction rely on.
// Every list keeps the order in which the policy writes it. Two tables exist: the macOS one (the
// paths of the system the app was first written for, used where exact texts are compared) and the
// Linux one, which describes this machine and is what `current()` returns.
struct PlatformPaths {
    // Read-only roots of the operating system and installed software.
    std::vector<std::string> systemRoots;
    // Scratch space and devices that every process may write.
    std::vector<std::string> scratchFolders;
    // Whether the user's runtime folder ($XDG_RUNTIME_DIR) is scratch space too.
    bool runtimeFolderIsScratch = false;
    // The system-wide keychain folder, denied outright; empty where there is none.
    std::vector<std::string> systemKeychain;
    // Home-relative credential stores added after the built-in ones.
    std::vector<std::string> extraCredentialStores;
    // Sockets and socket folders inside the runtime folder that hand out credentials; kept closed unless
    // the keychain is opened.
    std::vector<std::string> runtimeCredentialSockets;
    // The folder that holds the users' home folders, and the name in it shared by all users (if any).
    std::string userHomesFolder;
    std::optional<std::string> sharedFolderName;
    // Where removable and network volumes are mounted.
    std::vector<std::string> removableVolumes;
    // Working folder of a session that names no project folder.
    std::string defaultWorkingFolder;
    // Prefixes of personal paths in texts that leave the machine: a home path is the prefix followed by a
    // user name, a volume path the prefix followed by a volume name. Each ends in "/".
    std::vector<std::string> homePathPrefixes;
    std::vector<std::string> volumePathPrefixes;

    static const PlatformPaths& macOS();
    static const PlatformPaths& linux();
    // The table of the system this build runs on.
    static const PlatformPaths& current();

    // The user's runtime folder from XDG_RUNTIME_DIR; an empty or relative value counts as unset.
    static std::optional<std::string> runtimeFolder();

    // `scratchFolders`, followed by the runtime folder when this platform treats it as scratch space.
    std::vector<std::string> scratchFoldersWith(const std::optional<std::string>& runtimeFolder) const;
    // Absolute paths of the credential sockets inside the runtime folder; none without a runtime folder.
    std::vector<std::string> credentialSockets(const std::optional<std::string>& runtimeFolder) const;
};

}  // namespace qv
