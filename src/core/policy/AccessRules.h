#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/policy/AccessRule.h"

// Reading, querying and editing rule lines as the protection view does. Rule files are ".qvignore" in a folder
// (the global one in the home folder); a launcher's own lines have the same syntax.
namespace qv::AccessRules {

// Which list an edit changes.
enum class Scope {
    global,    // "global": the home folder's ".qvignore"
    launcher,  // "launcher": the launcher's own rule lines
};
std::string_view rawValue(Scope scope);
std::optional<Scope> scopeFromRaw(std::string_view raw);

// Why a path cannot be given a rule. `what()` is the text shown to the user.
class RuleError : public std::runtime_error {
public:
    enum class Kind { outsideHome, isHome };
    static RuleError outsideHome(const std::string& path);
    static RuleError isHome();
    Kind kind() const { return kind_; }
    // The path of an `outsideHome` error, exactly as passed.
    const std::string& path() const { return path_; }

private:
    RuleError(Kind kind, std::string path, const std::string& message);
    Kind kind_;
    std::string path_;
};

// The header written above the first rule this program adds to a list without one.
inline constexpr std::string_view addedHeader = "# added by QV - edit in the Protection tab or by hand";
// Every line beginning with this counts as such a marker.
inline constexpr std::string_view addedMarker = "# added by QV";

// The lines of the folder's ".qvignore", split at "\n" (a carriage return before it is dropped), empty lines
// kept. A missing, unreadable or non-UTF-8 file, and an empty one, give no lines.
std::vector<std::string> readLines(const std::string& folder);

// Writes the lines to the folder's ".qvignore", atomically, with trailing blank lines dropped and a final "\n"
// (an empty file when nothing is left). When ".qvignore" is a symbolic link, the link's target is written and
// the link kept. An existing file that cannot be read as UTF-8 text is never replaced: its content would be
// lost, so a std::system_error is thrown instead, as for any file-system failure.
void writeLines(const std::vector<std::string>& lines, const std::string& folder);

// The rule the lines give an absolute path: the last matching line wins (bare names allowed); none when no
// line matches.
std::optional<AccessRule> rule(const std::string& path, const std::vector<std::string>& lines, const std::string& home);

// Sets (or with none, removes) the rule of a path inside the home folder and returns the new list. Lines that
// name the path are dropped; the new line goes below the "added" header. Throws RuleError for the home folder
// itself and for paths outside it.
std::vector<std::string> setRule(std::optional<AccessRule> rule, const std::string& path,
                                 const std::vector<std::string>& lines, const std::string& home);

// Throws RuleError::isHome for the home folder and RuleError::outsideHome for paths not below it.
void validate(const std::string& path, const std::string& home);

// The line this program writes for a path: "RW: ~/rest" or "RO: ~/rest", or the anchored deny line "/rest"
// (paths outside the home folder are written as they are).
std::string ruleLine(const std::string& path, std::optional<AccessRule> rule, const std::string& home);

// Whether one line names the path exactly (no wildcard expansion, no exceptions, no power over contents);
// with `bareNames` a plain name also matches the path's last component.
bool lineMatches(std::string_view line, const std::string& path, const std::string& home, bool bareNames);

// The lines without trailing blank and marker lines.
std::vector<std::string> dropTrailingAdded(std::vector<std::string> lines);

}  // namespace qv::AccessRules
