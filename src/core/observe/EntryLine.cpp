#include "core/observe/EntryLine.h"

#include <algorithm>

#include "core/observe/Pattern.h"

namespace qv::EntryLine {
namespace {

const std::optional<Pattern>& entryPattern() {
    static const auto pattern = Pattern::compile(R"(^(\d{2}:\d{2}:\d{2})  (\S+)  (.+?)  \[(.+)\]$)");
    return pattern;
}

bool isPrintableAscii(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "HH:mm:ss" at the start of the line, followed by two spaces.
bool startsWithTimeOfDay(std::string_view line) {
    return line.size() >= 10 && isDigit(line[0]) && isDigit(line[1]) && line[2] == ':' && isDigit(line[3]) &&
           isDigit(line[4]) && line[5] == ':' && isDigit(line[6]) && isDigit(line[7]) && line[8] == ' ' &&
           line[9] == ' ';
}

}  // namespace

std::optional<Parts> matchExpression(std::string_view line) {
    const auto& pattern = entryPattern();
    if (!pattern) return std::nullopt;
    auto groups = pattern->search(line);
    if (!groups) return std::nullopt;
    return Parts{(*groups)[1], (*groups)[2], (*groups)[3], (*groups)[4]};
}

Scan scan(std::string_view line) {
    if (!isPrintableAscii(line)) return {};
    Scan noEntry{true, std::nullopt};
    if (!startsWithTimeOfDay(line) || !line.ends_with(']')) return noEntry;
    // In printable ASCII only the space is white, so the operation is the run of non-spaces after the time;
    // the expression cannot end it anywhere else, as two spaces must follow.
    constexpr size_t operationStart = 10;
    size_t operationEnd = line.find(' ', operationStart);
    if (operationEnd == operationStart || operationEnd == std::string_view::npos) return noEntry;
    if (operationEnd + 1 >= line.size() || line[operationEnd + 1] != ' ') return noEntry;
    size_t targetStart = operationEnd + 2;
    // The lazy target ends at the first "  [" past its first character; the greedy process then takes all up to
    // the final "]", and a later "  [" would only leave it shorter still.
    size_t targetEnd = line.find("  [", targetStart + 1);
    if (targetEnd == std::string_view::npos) return noEntry;
    size_t processStart = targetEnd + 3;
    size_t processEnd = line.size() - 1;
    if (processStart >= processEnd) return noEntry;
    return {true, Parts{line.substr(0, 8), line.substr(operationStart, operationEnd - operationStart),
                        line.substr(targetStart, targetEnd - targetStart),
                        line.substr(processStart, processEnd - processStart)}};
}

std::optional<Parts> parse(std::string_view line) {
    Scan scanned = scan(line);
    if (scanned.decided) return scanned.parts;
    return matchExpression(line);
}

}  // namespace qv::EntryLine
