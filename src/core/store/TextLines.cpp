/*
 * Splits UTF-8 text into lines and joins lines back: split checks the encoding with ICU's U8_NEXT
 * and cuts at line feeds, join adds one feed per line, and readFile applies split to FileIO::read.
 */
#include "core/store/TextLines.h"

#include "platform/files/FileIO.h"

#include <unicode/utf8.h>

namespace qv::TextLines {

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT sets c to a negative value for an ill-formed sequence, so one bad byte rejects
        // the whole text; empty text is valid.
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<std::vector<std::string>> split(std::string_view text, CarriageReturn carriageReturn) {
    if (!isValidUtf8(text)) return std::nullopt;
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            // A last piece without a line feed is kept, and the empty piece after a final feed is
            // not.
            if (start < text.size()) lines.emplace_back(text.substr(start));
            return lines;
        }
        size_t end = feed;
        // Only a carriage return inside the current line is dropped: "a\r\n" gives "a" and "\r\n"
        // gives an empty line.
        if (carriageReturn == CarriageReturn::dropBeforeLineFeed && end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = feed + 1;
    }
}

// With CarriageReturn::keep, split of join gives back the same lines, as long as none of them
// contains a line feed; no lines join to "".
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::optional<std::vector<std::string>> readFile(const std::string& path, CarriageReturn carriageReturn) {
    const auto text = FileIO::read(path);
    if (!text) return std::nullopt;
    return split(*text, carriageReturn);
}

}  // namespace qv::TextLines
