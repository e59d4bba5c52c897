/*
 * Holds two fixed path tables and the helpers that join a table with the user's runtime folder.
 * Each table is a function-local static, built on first use and returned by reference for the life
 * of the program. current() always hands out the Linux one. runtimeFolder reads the environment,
 * and callers pass its result to scratchFoldersWith and credentialSockets.
 */
#include "platform/paths/PlatformPaths.h"

#include <cstdlib>

namespace qv {

const PlatformPaths& PlatformPaths::macOS() {
    static const PlatformPaths table{
        .systemRoots = {"/System", "/Library", "/bin", "/sbin", "/usr", "/opt", "/Applications", "/private/etc",
                        "/private/var/db/timezone", "/nix"},
        .scratchFolders = {"/private/var/folders", "/private/tmp", "/dev"},
        .runtimeFolderIsScratch = false,
        .systemKeychain = {"/Library/Keychains"},
        .extraCredentialStores = {},
        .runtimeCredentialSockets = {},
        .userHomesFolder = "/Users",
        .sharedFolderName = "Shared",
        .removableVolumes = {"/Volumes"},
        .defaultWorkingFolder = "/private/tmp",
        .homePathPrefixes = {"/Users/"},
        .volumePathPrefixes = {"/Volumes/"},
    };
    return table;
}

const PlatformPaths& PlatformPaths::linux() {
    // The home and volume prefixes include the macOS forms too, so personal paths of either shape
    // are recognised.
    static const PlatformPaths table{
        .systemRoots = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt", "/nix", "/proc",
                        "/sys", "/snap"},
        .scratchFolders = {"/tmp", "/var/tmp", "/dev"},
        .runtimeFolderIsScratch = true,
        .systemKeychain = {},
        .extraCredentialStores = {".local/share/keyrings", ".password-store", ".mozilla", ".thunderbird", ".pki",
                                  ".config/google-chrome", ".config/chromium", ".config/BraveSoftware"},
        // The session bus and the keyring, agent and certificate sockets; the ssh agent stays reachable.
        .runtimeCredentialSockets = {"bus", "keyring", "gnupg", "gcr"},
        .userHomesFolder = "/home",
        .sharedFolderName = std::nullopt,
        .removableVolumes = {"/media", "/mnt", "/run/media"},
        .defaultWorkingFolder = "/tmp",
        .homePathPrefixes = {"/Users/", "/home/"},
        .volumePathPrefixes = {"/Volumes/", "/media/", "/mnt/", "/run/media/"},
    };
    return table;
}

const PlatformPaths& PlatformPaths::current() { return linux(); }

std::optional<std::string> PlatformPaths::runtimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') return std::nullopt;
    std::string folder(value);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") return std::nullopt;
    return folder;
}

std::vector<std::string> PlatformPaths::scratchFoldersWith(const std::optional<std::string>& runtimeFolder) const {
    std::vector<std::string> folders = scratchFolders;
    // The runtime folder, when used, always comes last; the macOS table ignores it.
    if (runtimeFolderIsScratch && runtimeFolder) folders.push_back(*runtimeFolder);
    return folders;
}

std::vector<std::string> PlatformPaths::credentialSockets(const std::optional<std::string>& runtimeFolder) const {
    std::vector<std::string> sockets;
    if (!runtimeFolder) return sockets;
    // A runtime folder of "/run/user/7" and the name "bus" give "/run/user/7/bus"; the results
    // keep the table's order.
    for (const std::string& name : runtimeCredentialSockets) sockets.push_back(*runtimeFolder + "/" + name);
    return sockets;
}

}  // namespace qv
