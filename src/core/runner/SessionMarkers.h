#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// What a session tells its processes: that they are confined, and where their rules, denied log, writable
// folders and shell history are. A missing or empty value is left out everywhere.
struct SessionMarkers {
    // The launcher's display name.
    std::optional<std::string> launcher;
    // The stored launcher's id: written to the registry, never into the environment.
    std::optional<std::string> launcherID;
    // The session's rules snapshot.
    std::optional<std::string> rulesPath;
    // The denied log, only when denials are recorded.
    std::optional<std::string> deniedLogPath;
    // Extra writable folders the rules opened.
    std::vector<std::string> roots;
    // The session's zsh history file, inside `zdotdir`.
    std::optional<std::string> historyPath;
    // The session's private ZDOTDIR folder.
    std::optional<std::string> zdotdir;

    bool operator==(const SessionMarkers&) const = default;

    // KESTREL_LAUNCHER, KESTREL_RULES, KESTREL_DENIED_LOG, HISTFILE, ZDOTDIR and KESTREL_ROOTS (the roots
    // without ":" joined with ":"), each only when there is a value. Never KESTREL_SANDBOX.
    std::map<std::string, std::string> environment() const;

    // Writes the private ZDOTDIR: the folder (0700), the five zsh start-up files (0600, rewritten every time,
    // each sourcing the user's own file in `home`) and an empty ".zsh_history" (0600) when there is none.
    // False, with nothing written, when the folder cannot be created.
    static bool writeZshFiles(const std::string& zdotdir, const std::string& home);
};

// The whole environment of a sandboxed child: this process's own, then PATH from the login PATH, then PWD
// (OLDPWD removed) when there is a start folder, KESTREL_SANDBOX=1, then the markers' variables.
std::map<std::string, std::string> sandboxEnvironment(const std::string& home,
                                                      const std::optional<std::string>& workDir,
                                                      const SessionMarkers& markers);

// The same from given parts: the inherited environment and the login PATH folders.
std::map<std::string, std::string> sandboxEnvironment(std::map<std::string, std::string> inherited,
                                                      const std::vector<std::string>& pathDirectories,
                                                      const std::optional<std::string>& workDir,
                                                      const SessionMarkers& markers);

// This process's environment as a map.
std::map<std::string, std::string> processEnvironment();

// A text quoted for the shell: between single quotes, every single quote written as '\''.
std::string shellQuoted(const std::string& text);

}  // namespace qv
