#include "core/cli/TerminalEscapes.h"

#include <algorithm>

namespace qv {

namespace {

constexpr char escape = '\x1b';

// The byte length of the UTF-8 character that starts with this byte (1 for stray continuation bytes).
std::size_t characterLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string stripTerminalEscapes(const std::string& text) {
    if (text.find_first_of("\x1b\r") == std::string::npos) return text;

    std::string result;
    result.reserve(text.size());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = text[i];
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c != escape) {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 >= size) break;  // a lone ESC at the end
        const char kind = text[i + 1];
        if (kind == '[') {
            std::size_t j = i + 2;
            while (j < size && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
            i = j < size ? j + 1 : size;
        } else if (kind == ']') {
            std::size_t j = i + 2;
            std::size_t end = size;
            while (j < size) {
                if (text[j] == '\a') {
                    end = j + 1;
                    break;
                }
                if (text[j] == escape && j + 1 < size && text[j + 1] == '\\') {
                    end = j + 2;
                    break;
                }
                ++j;
            }
            i = end;
        } else {
            // ESC and the one character after it, however many bytes that character takes.
            i = std::min(size, i + 1 + characterLength(static_cast<unsigned char>(kind)));
        }
    }
    return result;
}

}  // namespace qv
