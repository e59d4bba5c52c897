#pragma once

#include <optional>
#include <string_view>

namespace qv::EntryLine {

// The four parts of a denied log's entry line "HH:mm:ss  operation  target  [process]", viewed in the line.
struct Parts {
    std::string_view time;
    std::string_view operation;
    std::string_view target;
    std::string_view process;
};

// The scanner's verdict on a line: whether it could decide the line, and if so its parts when it is an entry.
struct Scan {
    bool decided = false;
    std::optional<Parts> parts;
};

// The entry line's parts as the expression finds them; none when the line is no entry.
std::optional<Parts> parse(std::string_view line);

// The expression that defines an entry line, applied to any line.
std::optional<Parts> matchExpression(std::string_view line);

// The hand-written reading of the expression, for lines of printable ASCII only (which long logs are made of):
// there its digits, white space and line ends are plain bytes. Other lines are left undecided.
Scan scan(std::string_view line);

}  // namespace qv::EntryLine
