/*
 * Reads freedesktop desktop entries and finds one by desktop-file id. mainGroup parses the
 * "[Desktop Entry]" group into a key map. read builds on it, keeping only visible Application
 * entries and resolving the Exec program through execProgram and findInPath. find walks each
 * application folder with findBelow, which builds ids from subfolder names and calls read on a
 * file whose id matches.
 */
#include "platform/apps/DesktopEntry.h"

#include "platform/apps/TextMatch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

// Application folders are shallow; the bound keeps a link loop from running away.
constexpr int maxDepth = 4;

// The escapes of a desktop entry's string values: \s, \n, \t, \r and \\.
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept, so "a\" stays "a\".
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            // Any other escape keeps both characters, so "\x" stays "\x".
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

std::string trimSpaces(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    // Trailing carriage returns are cut too, so a line read from a CRLF file loses its "\r".
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> findInPath(const std::string& program) {
    if (program.empty()) return std::nullopt;
    // A program containing a slash is returned as written, relative or absolute, without checking
    // that it exists or can run.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Empty PATH parts are skipped rather than read as the current folder, and an unset PATH
        // finds nothing.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> findBelow(const std::string& folder, const std::string& idPrefix, const std::string& id,
                                      int depth) {
    // Depth 0 is the application folder itself, so files up to four subfolders down are reached.
    if (depth > maxDepth) return std::nullopt;
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return std::nullopt;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        // stat follows links, so a linked folder is descended into and a linked file counts by its
        // target; entries stat cannot read are skipped.
        if (::stat((folder + "/" + name).c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            folders.push_back(name);
        } else if (name.ends_with(".desktop")) {
            files.push_back(name);
        }
    }
    ::closedir(stream);
    for (const auto& name : files) {
        // The id joins the prefix and the file name less ".desktop". For example,
        // kde/org.foo.desktop gets prefix "kde-" and id "kde-org.foo".
        const std::string entryID = idPrefix + name.substr(0, name.size() - std::string(".desktop").size());
        if (!equalsIgnoringASCIICase(entryID, id)) continue;
        // A matching file that read rejects, because it is hidden or not an Application, does not
        // end the search; later files and subfolders are still tried.
        if (auto entry = DesktopEntry::read(folder + "/" + name)) return entry;
    }
    // All files of a folder are tried before any subfolder, so a shallower match wins within one
    // application folder.
    for (const auto& name : folders) {
        if (auto entry = findBelow(folder + "/" + name, idPrefix + name + "-", id, depth + 1)) return entry;
    }
    return std::nullopt;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path) {
    const auto values = mainGroup(path);
    if (!values) return std::nullopt;
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto found = values->find(key);
        if (found == values->end()) return std::nullopt;
        return found->second;
    };
    // A missing Type fails the test, and Hidden must be exactly "true" to hide the entry.
    if (value("Type") != "Application" || value("Hidden") == "true") return std::nullopt;
    DesktopEntry entry;
    entry.path = path;
    entry.name = value("Name");
    // An Exec whose program is not found leaves executable empty, but the entry is still returned.
    if (const auto exec = value("Exec")) entry.executable = findInPath(execProgram(*exec));
    return entry;
}

std::optional<std::map<std::string, std::string>> DesktopEntry::mainGroup(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    bool inMainGroup = false;
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const std::string trimmed = trimSpaces(line);
        // Blank lines and "#" comments are skipped anywhere, even before the first group.
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            // Any other group header turns collection off until "[Desktop Entry]" appears again;
            // keys from a repeated main group merge into the same map.
            inMainGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        // The line is split at the first "=" and both sides are trimmed, so "Name = My App" gives
        // key "Name" and value "My App". Keys such as "Name[de]" are stored under their full text.
        values[trimSpaces(trimmed.substr(0, equals))] = unescapeValue(trimSpaces(trimmed.substr(equals + 1)));
    }
    return values;
}

std::optional<DesktopEntry> DesktopEntry::find(const std::vector<std::string>& applicationFolders,
                                               const std::string& id) {
    if (id.empty()) return std::nullopt;
    for (const auto& folder : applicationFolders) {
        // Each folder starts with an empty prefix, and the first folder with a match wins even if
        // a later one has a match too.
        if (auto entry = findBelow(folder, "", id, 0)) return entry;
    }
    return std::nullopt;
}

std::string DesktopEntry::execProgram(const std::string& exec) {
    std::size_t i = exec.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    std::string program;
    // Unquoted: the program is everything up to the first space or tab, with no escapes undone.
    if (exec[i] != '"') {
        const auto end = exec.find_first_of(" \t", i);
        return exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    // Inside double quotes a backslash escapes '"', '`', '$' and '\'.
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        // A backslash makes the next character literal, and an unclosed quote runs to the end. For
        // example, "/opt/my app/run" %U gives /opt/my app/run.
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        program += exec[i];
    }
    return program;
}

}  // namespace qv
