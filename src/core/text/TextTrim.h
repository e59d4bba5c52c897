#pragma once

#include <string>
#include <string_view>
#include <vector>

// Trimming and line splitting of UTF-8 text with the three whitespace sets the app uses. Text that is
// not valid UTF-8 is trimmed up to the first invalid byte from either end.
namespace qv::text {

// U+0020 and TAB only.
std::string trimSpacesAndTabs(std::string_view text);

// Blanks: TAB and every Unicode space separator (U+0020, U+00A0, U+2000-U+200A, U+3000...), never a line break.
std::string trimBlanks(std::string_view text);

// Unicode White_Space: the blanks plus the line breaks (see `isLineBreak`).
std::string trimWhitespaceAndNewlines(std::string_view text);

// LF, VT, FF, CR, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t character);
// TAB or a Unicode space separator.
bool isBlank(char32_t character);

// The pieces between line breaks, empty pieces included; CR followed by LF is one break. A text that
// ends with a break has an empty last piece; the empty text gives one empty piece.
std::vector<std::string> splitLines(std::string_view text);
// As splitLines, as views into text (no copies for callers that only read the lines).
std::vector<std::string_view> splitLineViews(std::string_view text);

}  // namespace qv::text
