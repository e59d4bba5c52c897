/*
 * Turns launchers' aliases into shell functions in a file under the home folder, and hooks that
 * file into the user's shell rc file through a marked block. aliasLines and rcBlock build the
 * wanted text, readLines, blockRange and replacingBlock read and splice the rc file, and
 * writeLines puts the result on disk, following symbolic links and removing files left empty.
 * install, remove and sync are the entry points, while status only compares what is on disk with
 * the wanted lines. install and remove read the rc file before writing anything, so an rc file
 * that cannot be read stops them before any file changes.
 */
#include "core/store/ShellAlias.h"

#include "core/files/FileKit.h"
#include "core/store/TextLines.h"
#include "platform/files/FileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qv::ShellAlias {
namespace {
namespace fs = std::filesystem;

// Both the rc block and the aliases file's header carry this line; it sources the aliases file
// only while a regular file is there, so a shell started after remove does not fail on it.
const std::string sourceLine = R"([ -f "$HOME/.qv-aliases" ] && . "$HOME/.qv-aliases")";
// blockRange matches the markers as whole lines, so a marker edited in the rc file is no longer
// found and install appends a fresh block at the end.
const std::string startMarker = "# >>> QV launchers >>>";
const std::string endMarker = "# <<< QV launchers <<<";

// What a shell can take as a function name without quoting, and never one of the tool's own names, which
// would make the function call itself.
bool isSafeAlias(const std::string& alias) {
    if (alias.empty() || alias == "qv" || alias == "qvd") return false;
    // Only lowercase ASCII letters and digits count as plain, and a dash is allowed after the
    // first character: "web-2" passes, while "-web", "Web" and "a_b" are refused.
    const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!plain(alias.front())) return false;
    return std::all_of(alias.begin(), alias.end(), [&](char c) { return plain(c) || c == '-'; });
}

// lstat looks at the path itself rather than what it points to, so a link to a missing file still
// counts as a link.
bool isSymlink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Something is there, links followed.
bool exists(const std::string& path) {
    // stat follows links, so a link whose target is missing reports false here while isSymlink
    // reports true.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The file a chain of links ends at, also when that file does not exist yet.
std::string linkTarget(const std::string& path) {
    // The chain is followed by hand so its end can be found even when the last file is missing,
    // where full canonical resolution would fail.
    fs::path current = path;
    // The walk stops after 40 hops so a loop of links ends; the path reached by then is resolved
    // or returned as it is.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        // A path that is not a link, or whose status cannot be read, ends the walk.
        if (!fs::is_symlink(fs::symlink_status(current, error))) break;
        const fs::path next = fs::read_symlink(current, error);
        if (error) break;
        // A relative target is taken from the link's folder: ~/.zshrc pointing at dotfiles/zshrc
        // gives ~/dotfiles/zshrc.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and keeps the missing tail; on
    // error the unresolved path is used.
    const fs::path resolved = fs::weakly_canonical(current, error);
    return error ? current.string() : resolved.string();
}

// The rc file's lines for rewriting it. A file that is there but cannot be read as text would be replaced
// or removed by the rewrite, so it is refused instead.
std::vector<std::string> rcLinesForRewrite(const std::string& rc) {
    auto lines = readLines(rc);
    // A missing rc file gives no lines and is created by the rewrite; one that exists but does not
    // read as UTF-8 text throws before anything is written.
    if (!lines && exists(rc)) throw AliasError::notWritable(rc);
    return lines.value_or(std::vector<std::string>{});
}

}  // namespace

std::string aliasesFile(const std::string& home) { return FileKit::join({home, ".qv-aliases"}); }

std::vector<std::string> aliasLines(const std::vector<Launcher>& launchers) {
    std::vector<std::string> aliases;
    for (const auto& launcher : launchers) {
        // Launchers without an alias, or whose alias isSafeAlias refuses, are skipped without
        // notice.
        if (launcher.config.alias && isSafeAlias(*launcher.config.alias)) aliases.push_back(*launcher.config.alias);
    }
    // With no alias the file gets no lines, which writeLines turns into removing it.
    if (aliases.empty()) return {};
    // Sorting makes the content depend only on the aliases, not on launcher order, so status and
    // sync comparisons hold across reorderings; duplicate aliases are kept, one line each.
    std::sort(aliases.begin(), aliases.end());
    std::vector<std::string> lines = {
        "# Written by QV - your launchers, each one a command of its own.",
        "# Edit them in QV.app rather than here: this file is replaced whole the",
        "# next time they change.",
        "#",
        "# Your shell reads it through this line, wherever you keep it:",
        "#   " + sourceLine,
    };
    // Each function forwards all its arguments: alias "web" gives web() { qv web "$@"; }.
    for (const auto& alias : aliases) lines.push_back(alias + "() { qv " + alias + " \"$@\"; }");
    return lines;
}

std::string rcFile(const std::string& home) {
    const char* shell = std::getenv("SHELL");
    // An unset SHELL counts as /bin/zsh, and any shell other than bash maps to .zshrc.
    const std::string value = shell ? shell : "/bin/zsh";
    const auto slash = value.rfind('/');
    // The part after the last slash is compared, so "/usr/local/bin/bash" gives "bash"; a value
    // without a slash is used whole.
    const std::string last = slash == std::string::npos ? value : value.substr(slash + 1);
    return FileKit::join({home, last == "bash" ? ".bash_profile" : ".zshrc"});
}

std::vector<std::string> rcBlock() {
    // status compares the rc block line for line with these lines, so changing any of them makes
    // existing installs outdated until install runs again.
    return {
        startMarker,
        "# Written by QV. Your launchers are shell functions in ~/.qv-aliases,",
        "# and this line is what reads them. Move it into whichever file you like:",
        "# QV keeps that file up to date and does not put this line back.",
        sourceLine,
        endMarker,
    };
}

std::optional<std::vector<std::string>> readLines(const std::string& path) {
    // Carriage returns are kept so status compares, and writeLines writes back, the rc lines
    // exactly as they were.
    return TextLines::readFile(path, TextLines::CarriageReturn::keep);
}

void writeLines(const std::vector<std::string>& lines, const std::string& path) {
    // Trailing empty lines are dropped, so a file holding only blank lines counts as empty and is
    // removed.
    std::vector<std::string> kept = lines;
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    // The link check uses the path as given, so an rc file that is a symbolic link is rewritten at
    // its target and the link itself stays.
    const bool link = isSymlink(path);
    const std::string target = link ? linkTarget(path) : path;

    // A link is never removed: with no lines left, its target is written empty instead.
    if (!kept.empty() || link) {
        try {
            // The target is replaced whole; the error names the given path, not the link's target.
            FileIO::writeAtomically(target, TextLines::join(kept));
        } catch (const std::system_error&) {
            throw AliasError::notWritable(path);
        }
        return;
    }
    // A file that is already gone is fine (ENOENT); any other failure to remove is thrown.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), path);
    }
}

std::optional<std::pair<std::size_t, std::size_t>> blockRange(const std::vector<std::string>& lines) {
    // Only the first start marker counts. Example: lines [a, start, x, end, b] give {1, 3}; [a,
    // start, x] give {1, 2}, so a block that lost its end marker is still replaced whole.
    const auto start = std::find(lines.begin(), lines.end(), startMarker);
    if (start == lines.end()) return std::nullopt;
    const auto end = std::find(start + 1, lines.end(), endMarker);
    const auto first = static_cast<std::size_t>(start - lines.begin());
    // lines.size() - 1 cannot wrap here, because finding the start marker means there is at least
    // one line.
    const auto last = end == lines.end() ? lines.size() - 1 : static_cast<std::size_t>(end - lines.begin());
    return std::pair{first, last};
}

std::vector<std::string> replacingBlock(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    std::vector<std::string> out = lines;
    // Without an existing block, the new one goes at the end.
    std::size_t place = out.size();
    if (const auto range = blockRange(out)) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(range->first),
                  out.begin() + static_cast<std::ptrdiff_t>(range->second) + 1);
        place = range->first;
        // The blank line that separated the old block from the text above goes too, so repeated
        // installs do not pile up blank lines.
        if (place != 0 && out[place - 1].empty()) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(place) - 1);
            --place;
        }
    }
    // An empty block only removes; this is how remove takes the block out.
    if (!block.empty()) {
        std::vector<std::string> inserted;
        // A blank separator is added unless the block lands at the very top. Example: [a, "",
        // block] loses the block and the blank, leaving [a] with place 1, and gets back [a, "",
        // block].
        if (place != 0) inserted.emplace_back();
        inserted.insert(inserted.end(), block.begin(), block.end());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(place), inserted.begin(), inserted.end());
    }
    return out;
}

Status status(const std::vector<Launcher>& launchers, const std::string& home) {
    const auto wanted = aliasLines(launchers);
    // A missing or unreadable file counts as having no lines.
    const auto have = readLines(aliasesFile(home)).value_or(std::vector<std::string>{});
    const auto rc = readLines(rcFile(home)).value_or(std::vector<std::string>{});
    const auto range = blockRange(rc);
    if (have.empty() && !range) return Status::absent;
    // The aliases are checked before the block, so wrong aliases make the state outdated whatever
    // the rc file holds.
    if (have != wanted) return Status::outdated;
    // Matching aliases without a block count as current, since the block's own text invites moving
    // the source line into another file.
    if (!range) return Status::current;
    const std::vector<std::string> block(rc.begin() + static_cast<std::ptrdiff_t>(range->first),
                                         rc.begin() + static_cast<std::ptrdiff_t>(range->second) + 1);
    // A block whose text differs from rcBlock, including one that lost its end marker, is
    // outdated.
    return block == rcBlock() ? Status::current : Status::outdated;
}

void install(const std::vector<Launcher>& launchers, const std::string& home) {
    const std::string rc = rcFile(home);
    // The rc file is read first, so an unreadable rc file throws before the aliases file is
    // touched.
    const auto rcLines = rcLinesForRewrite(rc);
    // With no aliases this removes the aliases file, yet the block is still added below.
    writeLines(aliasLines(launchers), aliasesFile(home));
    writeLines(replacingBlock(rcLines, rcBlock()), rc);
}

void remove(const std::string& home) {
    const std::string rc = rcFile(home);
    // The block comes out before the aliases file goes; an rc file left with only blank lines is
    // removed.
    writeLines(replacingBlock(rcLinesForRewrite(rc), {}), rc);
    // No lines make writeLines remove the aliases file, or empty a link's target.
    writeLines({}, aliasesFile(home));
}

bool sync(const std::vector<Launcher>& launchers, const std::string& home) {
    const std::string path = aliasesFile(home);
    // Without an aliases file (or with a link to a missing one) nothing is created; sync only
    // refreshes an existing install.
    if (!exists(path)) return false;
    const auto wanted = aliasLines(launchers);
    // A file that cannot be read compares as empty and is rewritten.
    if (readLines(path).value_or(std::vector<std::string>{}) == wanted) return false;
    // With no aliases left this removes the file, so the next sync returns false at the existence
    // check.
    writeLines(wanted, path);
    return true;
}

}  // namespace qv::ShellAlias
