#pragma once

#include "core/store/Launcher.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Launchers as shell commands: one function per alias in ~/.qv-aliases, read by a marked block in the rc
// file of the user's shell. Only `install` and `remove` touch the rc file; `sync` only refreshes an
// aliases file that is already there.
namespace qv::ShellAlias {

enum class Status {
    absent,    // no alias lines and no marked block
    current,   // the aliases file holds the wanted lines; the rc block is current or was moved away
    outdated,  // anything else
};

class AliasError : public std::runtime_error {
public:
    // The file at `path` could not be written (the text names the path as given, not a link's target).
    static AliasError notWritable(const std::string& path) { return AliasError(path); }
    const std::string& path() const { return path_; }

private:
    explicit AliasError(const std::string& path)
        : std::runtime_error(path + " could not be written to."), path_(path) {}
    std::string path_;
};

// <home>/.qv-aliases
std::string aliasesFile(const std::string& home);

// The aliases file's lines: 6 header lines, then `<alias>() { qv <alias> "$@"; }` per alias in code-point
// order; no lines when no launcher has an alias. Aliases that are not plain words of [a-z0-9-] starting with
// a letter or digit, and the tool's own names, are left out: the file is sourced by every shell.
std::vector<std::string> aliasLines(const std::vector<Launcher>& launchers);

// <home>/.bash_profile when the last component of SHELL is "bash", else <home>/.zshrc (SHELL unset: zsh).
std::string rcFile(const std::string& home);

// The 6 lines of the marked block.
std::vector<std::string> rcBlock();

// The file's lines (split at line feeds); nothing when it is missing or cannot be read as UTF-8.
std::optional<std::vector<std::string>> readLines(const std::string& path);

// Writes the lines (trailing empty lines dropped) atomically, through a symbolic link to its target; with
// no lines left the file is removed, or a link's target emptied. Throws AliasError::notWritable when
// writing fails, and the file system's error (std::system_error) when removing fails.
void writeLines(const std::vector<std::string>& lines, const std::string& path);

// The first..last index (both included) of the marked block: from the start marker to the next end marker,
// or to the last line when there is none.
std::optional<std::pair<std::size_t, std::size_t>> blockRange(const std::vector<std::string>& lines);

// The lines with the marked block removed (and one empty line before it) and `block` put in its place, or
// at the end after one empty line; an empty `block` only removes.
std::vector<std::string> replacingBlock(const std::vector<std::string>& lines, const std::vector<std::string>& block);

Status status(const std::vector<Launcher>& launchers, const std::string& home);

// Writes the aliases file, then puts the block into the rc file. An rc file that exists but cannot be
// read as text is left alone (AliasError::notWritable).
void install(const std::vector<Launcher>& launchers, const std::string& home);

// Takes the block out of the rc file (removing a file left empty), then removes the aliases file.
void remove(const std::string& home);

// Rewrites an existing aliases file whose lines differ from the wanted ones; true when it did.
bool sync(const std::vector<Launcher>& launchers, const std::string& home);

}  // namespace qv::ShellAlias
