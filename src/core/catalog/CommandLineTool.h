#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The "qv" command: a small shell script (the shim) in a folder of the user's PATH that finds the app at every
// run and hands it all its arguments. Files are recognised as the program's own by the marker text in them.
namespace qv::CommandLineTool {

// "qvd" for the debug identity, "qv" otherwise.
std::string commandName();

struct Status {
    // The installed shim file.
    std::string url;
    // Its folder is one of the search PATH folders.
    bool isInPath = false;
    // A foreign command of the same name that the shell finds first.
    std::optional<std::string> shadowedBy;

    bool operator==(const Status&) const = default;
};

class ToolError : public std::runtime_error {
public:
    enum class Kind { occupiedByForeignCommand, noWritableDirectory };

    static ToolError occupiedByForeignCommand(const std::string& path);
    static ToolError noWritableDirectory();

    Kind kind;
    // The foreign file, for `occupiedByForeignCommand`.
    std::string path;

private:
    ToolError(Kind kind, std::string path, const std::string& text)
        : std::runtime_error(text), kind(kind), path(std::move(path)) {}
};

// The folders of the user's login shell PATH (asked anew at each call), or of the bare default PATH.
std::vector<std::string> searchPath(const std::string& home);
// The first own shim in the install folders, then in the PATH folders.
std::optional<Status> status(const std::string& home, const std::vector<std::string>& path);
// Writes the shim into the install folder (`searchPath` when no path is given) and returns its status.
// Throws ToolError, or the file system's error.
Status install(const std::string& home, const std::optional<std::vector<std::string>>& path = std::nullopt);
// Deletes every own shim in the install and PATH folders; foreign files stay. Throws the file system's error.
void remove(const std::string& home, const std::optional<std::vector<std::string>>& path = std::nullopt);

// "/usr/local/bin", ~/.local/bin and ~/bin, in this order.
std::vector<std::string> installFolders(const std::string& home);
// The first install folder in `path` that can be written or created, else the first such folder at all.
std::optional<std::string> installDirectory(const std::string& home, const std::vector<std::string>& path);
// Whether the folder is writable, or its nearest existing ancestor is (so it can be created).
bool isInstallable(const std::string& folder);
// A foreign command of the shim's name in a PATH folder before the shim's own folder.
std::optional<std::string> shadowingCommand(const std::string& forShim, const std::vector<std::string>& path);
// Whether the file is readable as UTF-8 text holding the shim's marker.
bool isOwnShim(const std::string& file);
// The shim's text for the running app.
std::string script();

// Replaces "/usr/local/bin" among the install folders (tests keep to their temporary folders); nothing restores it.
void overrideSystemFolder(std::optional<std::string> folder);

}  // namespace qv::CommandLineTool
