#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Line files of the store (rule files, the shell files): UTF-8 text split at line feeds.
namespace qv::TextLines {

bool isValidUtf8(std::string_view bytes);

enum class CarriageReturn {
    // A carriage return before a line feed belongs to the line end (rule files written elsewhere).
    dropBeforeLineFeed,
    // Carriage returns stay part of the line, so a file is written back byte for byte.
    keep,
};

// The pieces between line feeds, empty ones kept, with one empty last piece dropped: "a\nb\n" gives a and
// b, "a\n\n" gives a and an empty line, "" gives no lines. Nothing when the text is not valid UTF-8.
std::optional<std::vector<std::string>> split(std::string_view text, CarriageReturn carriageReturn);

// The lines joined with line feeds, with one after the last line.
std::string join(const std::vector<std::string>& lines);

// `split` of a whole file; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::vector<std::string>> readFile(const std::string& path, CarriageReturn carriageReturn);

}  // namespace qv::TextLines
