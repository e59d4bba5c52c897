#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The small files every running session leaves in its folder below ~/.qv/sessions, so that any copy of the
// program can list the live sessions and their launchers: "pid", "launcher" and "launcher-id".
namespace qv::SessionRegistry {

struct Entry {
    std::optional<std::string> launcher;
    std::optional<std::string> launcherID;

    bool operator==(const Entry&) const = default;
};

// The folder that holds the session folders: <home>/.qv/sessions.
std::string folder(const std::string& home);

// Writes the text and "\n" whole and atomically, private to the user (0600 from the start). Never fails
// outward: a session whose file is missing is simply not listed.
void write(const std::string& text, const std::string& path);

// The text of a regular file, trimmed of white space and line breaks; none when it is missing, no regular
// file, a link, not UTF-8, or empty after trimming.
std::optional<std::string> readText(const std::string& path);

// The positive 32-bit process id the file holds (an optional sign, then digits only); none otherwise.
std::optional<int32_t> readPid(const std::string& path);
// The same for a text as read.
std::optional<int32_t> parsePid(const std::string& text);

// The sessions alive now, by pid: folders whose pid answers signal 0 and runs in a sandbox. A later folder
// with the same pid replaces an earlier one. Links and plain files in the sessions folder are passed over.
std::map<int32_t, Entry> live(const std::string& home);

// The launcher name of each live session, absent names kept.
std::map<int32_t, std::optional<std::string>> launchers(const std::string& home);

}  // namespace qv::SessionRegistry
