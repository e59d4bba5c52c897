#pragma once

#include "core/logging/LogLevel.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The pieces of the file logger's lines.
namespace qv::LogLineFormat {

// The six-character code of a level in file lines, such as "E|*** " or "?|    ".
std::string_view plainCode(LogLevel level);
// The level's mark in debug lines: its symbol, a blank and its plain code.
std::string debugMark(LogLevel level);
// The thread mark of debug lines.
std::string_view threadMark(bool mainThread);

// "[context]" when there is a context, else "[folder]" with the folder that holds the source file, or "[*]"
// when the path has fewer than three parts at "/".
std::string tag(std::optional<std::string_view> context, std::string_view file);

// The last path component of a source file.
std::string_view fileName(std::string_view file);

// The time as an internet date-time in UTC, such as 2025-03-01T17:04:05Z.
std::string isoDate(std::chrono::system_clock::time_point time);

// The file logger's own cleaning of a line: e-mail addresses, web tokens, credentials after a keyword, and
// the name of the user whose home folder is `home` in home-folder paths.
std::string redactLine(std::string_view line, std::string_view home);

}  // namespace qv::LogLineFormat
