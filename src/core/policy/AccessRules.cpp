/*
 * Reads, queries and rewrites the lines of a ".qvignore" rule file. A path is matched against four
 * forms of itself: the "~/" form, the form anchored at the home folder, the bare form and the full
 * path. `lineMatches` and `setRule` share `namesExactly`, so a line the query finds exactly is
 * also a line an edit removes. `rule` lets the last matching line win. `setRule` drops the lines
 * naming a path and appends the new line under the "added" header. `writeLines` follows symbolic
 * links to the real file and refuses to replace one that is not UTF-8.
 */
#include "core/policy/AccessRules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "core/files/FileKit.h"
#include "core/policy/Glob.h"
#include "core/policy/RuleFiles.h"
#include "platform/files/FileIO.h"
#include "core/text/TextTrim.h"

namespace qv::AccessRules {

namespace {

// `substr` clamps to the text's length, so a text shorter than the prefix simply does not match.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The four forms in which a line may name an absolute path: "~/rest", "/rest", "rest" and the path itself.
std::array<std::string, 4> formsOf(const std::string& path, const std::string& home) {
    // The trailing "/" keeps "/home/ab" from counting as inside "/home/a".
    const std::string prefix = home + "/";
    const bool inside = startsWith(path, prefix);
    const std::string rest = inside ? path.substr(prefix.size()) : std::string();
    const std::string tilde = inside ? "~/" + rest : path;
    const std::string homeForm = inside ? "/" + rest : path;
    const std::string bare = startsWith(homeForm, "/") ? homeForm.substr(1) : homeForm;
    // With home "/home/a" and path "/home/a/Docs/x" the forms are "~/Docs/x", "/Docs/x", "Docs/x"
    // and the path itself. Outside home, "/tmp/x" gives "/tmp/x", "/tmp/x", "tmp/x" and "/tmp/x".
    return {tilde, homeForm, bare, path};
}

bool isForm(std::string_view text, const std::array<std::string, 4>& forms) {
    return std::find(forms.begin(), forms.end(), text) != forms.end();
}

// Steps shared by the matcher and the rewrite: an access line names the path by its path text, any other line
// (without one trailing "/") by itself. Sets `bareCandidate` to the text the bare-name rule would compare.
bool namesExactly(const std::string& trimmed, const std::array<std::string, 4>& forms, std::string* bareCandidate) {
    // An access line is compared by its path text only and leaves `bareCandidate` untouched.
    if (const auto access = parseAccessPrefix(trimmed)) return isForm(access->second, forms);
    std::string_view text = trimmed;
    // Only one trailing "/" is removed, so "Docs/x/" names the same path as "Docs/x".
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (bareCandidate) *bareCandidate = std::string(text);
    return isForm(text, forms);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

AccessRule ruleOfLine(const std::string& line) {
    const std::string trimmed = text::trimSpacesAndTabs(line);
    // A line without ":" is a deny line; so is one whose ":" does not begin an access prefix.
    if (trimmed.find(':') == std::string::npos) return AccessRule::denied;
    if (const auto access = parseAccessPrefix(trimmed)) return access->first;
    return AccessRule::denied;
}

bool isBlankOrComment(const std::string& line) {
    const std::string trimmed = text::trimSpacesAndTabs(line);
    return trimmed.empty() || trimmed.front() == '#';
}

// The file an atomic save must replace: the end of a chain of symbolic links, so a linked rule file keeps its
// link (a dangling link names the file to create).
std::string writeTarget(const std::string& path) {
    std::string current = path;
    // At most 40 links are followed before ELOOP is thrown.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        // A missing file, or one that is not a link, is the target, so a dangling link leads to
        // the file it names.
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        // One byte more than the link's stated size lets a longer result show up in `length`; a
        // size of zero falls back to 4096.
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(static_cast<std::size_t>(length));
        if (target.empty()) return current;
        if (target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            // A relative link target is resolved against the folder holding the link.
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    throw std::system_error(ELOOP, std::generic_category(), path);
}

}  // namespace

std::string_view rawValue(Scope scope) { return scope == Scope::global ? "global" : "launcher"; }

std::optional<Scope> scopeFromRaw(std::string_view raw) {
    if (raw == "global") return Scope::global;
    if (raw == "launcher") return Scope::launcher;
    return std::nullopt;
}

RuleError::RuleError(Kind kind, std::string path, const std::string& message)
    : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}

RuleError RuleError::outsideHome(const std::string& path) {
    return RuleError(Kind::outsideHome, path, "Only paths inside your home folder can be given a rule: " + path);
}

RuleError RuleError::isHome() {
    return RuleError(Kind::isHome, std::string(), "Your home folder itself cannot be given a rule.");
}

std::vector<std::string> readLines(const std::string& folder) {
    const std::optional<std::string> content = FileIO::read(FileKit::join({folder, ".qvignore"}));
    // An empty file gives no lines; a non-empty one ends with an empty line after its final "\n"
    // ("a\nb\n" gives "a", "b", "").
    if (!content || content->empty() || !FileKit::isValidUtf8(*content)) return {};
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = content->find('\n', start);
        std::string line = content->substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A file saved with CRLF line ends reads as the same lines the compiler sees.
        if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void writeLines(const std::vector<std::string>& lines, const std::string& folder) {
    std::size_t count = lines.size();
    while (count > 0 && text::trimSpacesAndTabs(lines[count - 1]).empty()) --count;
    std::string content;
    for (std::size_t i = 0; i < count; ++i) {
        content += lines[i];
        content += '\n';
    }
    const std::string target = writeTarget(FileKit::join({folder, ".qvignore"}));
    struct stat status {};
    // The UTF-8 check applies only to a file that already exists; a missing one is simply created.
    if (::stat(target.c_str(), &status) == 0) {
        const std::optional<std::string> old = FileIO::read(target);
        if (!old) throw std::system_error(EACCES, std::generic_category(), target);
        if (!FileKit::isValidUtf8(*old)) throw std::system_error(EILSEQ, std::generic_category(), target);
    }
    FileIO::writeAtomically(target, content);
}

bool lineMatches(std::string_view line, const std::string& path, const std::string& home, bool bareNames) {
    const std::string trimmed = text::trimSpacesAndTabs(line);
    if (trimmed.empty() || trimmed.front() == '#') return false;
    const auto forms = formsOf(path, home);
    std::string candidate;
    if (namesExactly(trimmed, forms, &candidate)) return true;
    // Access lines never match by bare name.
    if (!bareNames || parseAccessPrefix(trimmed)) return false;
    // A bare name matches only when it has no "/" and no wildcard: "x" matches "/home/a/Docs/x",
    // while "Docs/x" can only match as one of the forms.
    return candidate.find('/') == std::string::npos && !Glob::hasWildcard(candidate) &&
           candidate == lastComponent(path);
}

std::optional<AccessRule> rule(const std::string& path, const std::vector<std::string>& lines,
                               const std::string& home) {
    std::optional<AccessRule> result;
    for (const std::string& line : lines) {
        // Each matching line overwrites the result, so the last one wins.
        if (lineMatches(line, path, home, true)) result = ruleOfLine(line);
    }
    return result;
}

void validate(const std::string& path, const std::string& home) {
    if (path == home) throw RuleError::isHome();
    // The check is textual: "/home/a/../b" passes, because it starts with "/home/a/".
    if (!startsWith(path, home + "/")) throw RuleError::outsideHome(path);
}

std::string ruleLine(const std::string& path, std::optional<AccessRule> rule, const std::string& home) {
    const auto forms = formsOf(path, home);
    if (rule == AccessRule::readWrite || rule == AccessRule::readOnly) {
        // For example "RO: ~/Docs/x"; outside home, the path is kept in full after the prefix.
        return std::string(rawValue(*rule)) + ": " + forms[0];
    }
    // A denied rule, or none, gives the anchored form with no prefix, which `ruleOfLine` reads as
    // denied.
    return forms[1];
}

std::vector<std::string> dropTrailingAdded(std::vector<std::string> lines) {
    while (!lines.empty()) {
        const std::string trimmed = text::trimSpacesAndTabs(lines.back());
        // Stops at the first line that is neither blank nor a marker, so earlier blank and marker
        // lines are kept.
        if (!trimmed.empty() && !startsWith(trimmed, addedMarker)) break;
        lines.pop_back();
    }
    return lines;
}

std::vector<std::string> setRule(std::optional<AccessRule> rule, const std::string& path,
                                 const std::vector<std::string>& lines, const std::string& home) {
    validate(path, home);
    const auto forms = formsOf(path, home);
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // Only lines that name the path exactly are removed; bare-name lines that also match the
        // path stay.
        if (isBlankOrComment(line) || !namesExactly(text::trimSpacesAndTabs(line), forms, nullptr)) {
            kept.push_back(line);
        }
    }
    if (!rule) return dropTrailingAdded(std::move(kept));
    const bool hasMarker =
        std::any_of(kept.begin(), kept.end(), [](const std::string& line) { return startsWith(line, addedMarker); });
    if (!hasMarker) {
        // A blank separator is added only if rules remain above; a trailing header or blank lines
        // left by an earlier edit are not removed by this test.
        if (!dropTrailingAdded(kept).empty()) kept.emplace_back();
        kept.emplace_back(addedHeader);
    }
    // The new line goes at the end of the list, which is below the header only when no rules
    // follow it.
    kept.push_back(ruleLine(path, rule, home));
    return kept;
}

}  // namespace qv::AccessRules
