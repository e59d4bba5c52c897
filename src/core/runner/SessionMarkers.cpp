/*
 * Builds the environment of a sandboxed child and the private ZDOTDIR folder for its zsh.
 * `sandboxEnvironment` layers the inherited environment, the login PATH, PWD, the in-session
 * marker and the markers' variables in that order, with later layers replacing earlier ones.
 * `writeZshFiles` writes start-up files that source the user's own files and moves the default
 * history file into the session's folder. `shellQuoted` makes the home path safe to embed in those
 * scripts.
 */
#include "core/runner/SessionMarkers.h"

#include "core/files/LoginPath.h"
#include "platform/files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace qv {
namespace {

void putWhenGiven(std::map<std::string, std::string>& into, const char* name, const std::optional<std::string>& value) {
    // An empty value is treated like a missing one.
    if (value && !value->empty()) into[name] = *value;
}

std::string startupFile(const std::string& quotedHome, const std::string& name) {
    // `quotedHome` must already be shell-quoted. For example home /Users/a and ".zshrc" give "if [
    // -r '/Users/a'/.zshrc ]; then source '/Users/a'/.zshrc fi".
    return "# Written by QV. The session's ZDOTDIR points here so zsh keeps its history\n"
           "# somewhere it may write; the configuration itself is still yours.\n"
           "if [ -r " +
           quotedHome + "/" + name + " ]; then\n  source " + quotedHome + "/" + name + "\nfi\n";
}

// Creates the folder and the folders above it, each new one with 0700.
bool createPrivateFolder(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path path(folder);
    // An existing folder is accepted without changing its mode.
    if (std::filesystem::is_directory(path, error)) return true;
    // Parents are created first; the recursion stops at the root, where the parent path equals the
    // path.
    if (path.has_parent_path() && path.parent_path() != path && !createPrivateFolder(path.parent_path().string())) {
        return false;
    }
    // EEXIST is tolerated, and the final directory check decides whether the path is usable.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // For example it's becomes 'it'\''s': close the quote, an escaped quote, reopen.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::map<std::string, std::string> SessionMarkers::environment() const {
    std::map<std::string, std::string> variables;
    putWhenGiven(variables, "KESTREL_LAUNCHER", launcher);
    putWhenGiven(variables, "KESTREL_RULES", rulesPath);
    putWhenGiven(variables, "KESTREL_DENIED_LOG", deniedLogPath);
    putWhenGiven(variables, "HISTFILE", historyPath);
    putWhenGiven(variables, "ZDOTDIR", zdotdir);
    std::string joined;
    for (const auto& root : roots) {
        // A root containing ':' is left out whole, since ':' separates the entries. For example
        // {"/a", "/b:c", "/d"} gives "/a:/d".
        if (root.find(':') != std::string::npos) continue;
        if (!joined.empty()) joined += ':';
        joined += root;
    }
    if (!joined.empty()) variables["KESTREL_ROOTS"] = joined;
    return variables;
}

bool SessionMarkers::writeZshFiles(const std::string& zdotdir, const std::string& home) {
    if (!createPrivateFolder(zdotdir)) return false;
    const std::string quotedHome = shellQuoted(home);
    for (const char* name : {".zshenv", ".zprofile", ".zlogin", ".zlogout", ".zshrc"}) {
        std::string text = startupFile(quotedHome, name);
        if (std::string(name) == ".zshrc") {
            // History is redirected only while HISTFILE is still the home folder's default, so a
            // user's own setting is kept.
            text += "if [ \"$HISTFILE\" = " + quotedHome +
                    "/.zsh_history ]; then\n  HISTFILE=\"$ZDOTDIR/.zsh_history\"\nfi\n";
        }
        try {
            FileIO::writeAtomically(zdotdir + "/" + name, text, FileIO::Access::ownerOnly);
        } catch (const std::exception&) {
            // A file that cannot be written keeps what it had; the others are still written.
        }
    }
    const std::string history = zdotdir + "/.zsh_history";
    // O_EXCL creates the file only when it is absent, so existing history is kept, and O_NOFOLLOW
    // refuses a link at that path. The result is true whether or not the files could be written.
    const int fd = open(history.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) close(fd);
    return true;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // Entries without '=' or with an empty name are skipped; emplace keeps the first of two
        // entries with the same name.
        if (equals == std::string::npos || equals == 0) continue;
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

std::map<std::string, std::string> sandboxEnvironment(std::map<std::string, std::string> inherited,
                                                      const std::vector<std::string>& pathDirectories,
                                                      const std::optional<std::string>& workDir,
                                                      const SessionMarkers& markers) {
    // An empty login PATH leaves the inherited PATH as it was.
    if (!pathDirectories.empty()) {
        std::string path;
        for (const auto& folder : pathDirectories) {
            if (!path.empty()) path.push_back(':');
            path.append(folder);
        }
        inherited["PATH"] = path;
    }
    if (workDir) {
        inherited["PWD"] = *workDir;
        // OLDPWD is dropped only when a start folder is given.
        inherited.erase("OLDPWD");
    }
    // Set before the markers' variables, which never contain this name.
    inherited.insert_or_assign("KESTREL_SANDBOX", std::string(1, '1'));
    for (const auto& [name, value] : markers.environment()) inherited[name] = value;
    return inherited;
}

std::map<std::string, std::string> sandboxEnvironment(const std::string& home,
                                                      const std::optional<std::string>& workDir,
                                                      const SessionMarkers& markers) {
    return sandboxEnvironment(processEnvironment(), LoginPath::answer(home).directories, workDir, markers);
}

}  // namespace qv
