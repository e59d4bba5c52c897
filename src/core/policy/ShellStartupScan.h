#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which files the user's shell start-up files load ("source file" and ". file"), so they can stay readable in a
// sandbox. Plain variable assignments, "~" and HOME are understood; three levels are followed; nothing is cached
// and the process environment is never consulted.
namespace qv::ShellStartupScan {

struct SourcedPaths {
    // Loaded files outside the hidden top-level folders of the home folder, in discovery order.
    std::vector<std::string> files;
    // The hidden top-level folders (".oh-my-zsh") holding the other loaded files, each once.
    std::vector<std::string> folders;

    bool operator==(const SourcedPaths&) const = default;
};

// The loaded files of `startFiles` (home-relative names) split into single files and hidden top-level folders.
// A loaded file inside one of the `credentialStores` (home-relative) is reported as itself, never through its
// folder, so that loading one file from a store does not open the whole store.
SourcedPaths sourcedPaths(const std::string& home, const std::vector<std::string>& startFiles,
                          const std::vector<std::string>& credentialStores);

// Every file loaded by the start files, each once, breadth first, three levels deep; the start files themselves
// are not listed (one that another loads included).
std::vector<std::string> sourcedFiles(const std::string& home, const std::vector<std::string>& startFiles);

// The existing files (not folders) one file loads, in order, repeats kept. Arguments with unset variables or
// wildcards are dropped, relative ones are taken next to the file, and files directly in "/" or in a folder
// above the home folder are left out.
std::vector<std::string> sources(const std::string& file, const std::string& home);

// A line "NAME=value" or "export NAME=value" with a non-empty value (quotes removed).
std::optional<std::pair<std::string, std::string>> assignment(const std::string& line);

// The word with one pair of quotes removed, "~" and "~/" expanded and the variables replaced ("${NAME}" and
// "$NAME", longest names first, as plain text).
std::string expand(const std::string& word, const std::map<std::string, std::string>& variables,
                   const std::string& home);

// The first argument of every "source " or ". " command that begins a command segment of the line, unquoted.
std::vector<std::string> sourceArguments(const std::string& line);

// The first shell word of the text: a quoted word with its quotes, else up to the first white space.
std::string firstWord(const std::string& text);

// The text without one enclosing pair of matching quotes.
std::string unquote(const std::string& text);

}  // namespace qv::ShellStartupScan
