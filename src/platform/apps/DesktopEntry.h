#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// A freedesktop desktop entry of type Application (a ".desktop" file). Its desktop-file id (the path below an
// "applications" folder with "/" turned into "-" and without ".desktop", such as "org.gnome.Terminal") plays
// the part of a bundle identifier.
struct DesktopEntry {
    std::string path;
    std::optional<std::string> name;        // "Name", unlocalised
    std::optional<std::string> executable;  // the program of "Exec", found in PATH when it has no "/"

    // The entry in a file; nothing when the file cannot be read, is no application entry or is hidden.
    static std::optional<DesktopEntry> read(const std::string& path);
    // The keys of a file's "[Desktop Entry]" group with their values, escapes undone (a repeated key keeps
    // its last value); nothing when the file cannot be read.
    static std::optional<std::map<std::string, std::string>> mainGroup(const std::string& path);
    // The first entry whose id equals `id` ignoring ASCII case, searching the folders in order.
    static std::optional<DesktopEntry> find(const std::vector<std::string>& applicationFolders, const std::string& id);
    // The program named by an Exec value: its first word with the entry's quoting undone.
    static std::string execProgram(const std::string& exec);
};

}  // namespace qv
