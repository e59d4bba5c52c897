#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// Rules some apps need that nothing derived from their bundle identifier reaches. They are written once, as
// ordinary commented "RW:" lines, into a launcher's own rule file, below a marker comment that records it.
struct AppRuleDefault {
    std::vector<std::string> bundleIDs;
    // The explanation, one entry per comment line, without the leading "# ".
    std::vector<std::string> comment;
    // Rule lines in rule-file syntax.
    std::vector<std::string> lines;

    bool operator==(const AppRuleDefault&) const = default;

    // The built-in table, in its fixed order.
    static const std::vector<AppRuleDefault>& all();
    // The header of a new launcher rule file.
    static const std::vector<std::string>& fileHeader();

    // The first row listing this identifier, ignoring case.
    static std::optional<AppRuleDefault> forBundleID(const std::string& bundleID);
    // Whether a line, blanks and tabs trimmed, is exactly "# qv:defaults " + bundleID.
    static bool hasMarker(const std::vector<std::string>& lines, const std::string& bundleID);
    // The marker, the two "Added by QV" lines, the row's comment and its rules; empty without a row.
    static std::vector<std::string> block(const std::string& bundleID);
    // The lines with the identifier's block appended once (after an empty line; a new file gets the header
    // first). Nothing changes without an identifier, with the marker present, or without a row.
    static std::vector<std::string> adding(const std::vector<std::string>& lines,
                                           const std::optional<std::string>& bundleID);
};

}  // namespace qv
