/*
 * Follows the "source" and "." commands of shell start-up files by reading their text, never
 * running them. sourcedFiles walks the start files breadth first and calls sources on each file.
 * sources splits the file into lines, tracks assignments through assignment and expand, and takes
 * candidate paths from sourceArguments, firstWord and unquote. sourcedPaths then groups the found
 * files by the hidden top-level folders of the home folder.
 */
#include "core/policy/ShellStartupScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/files/FileKit.h"
#include "core/policy/PathResolution.h"
#include "platform/files/FileIO.h"
#include "core/text/TextTrim.h"

namespace qv::ShellStartupScan {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool isNumber(UChar32 c) {
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Letters, numbers and "_", not beginning with a number.
bool isVariableName(const std::string& name) {
    // Decodes UTF-8 one code point at a time. An invalid sequence (a negative c) or an empty name
    // fails, so "1A" and "A-B" are rejected while "_x" and "é1" pass.
    const auto* data = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    int32_t index = 0;
    bool first = true;
    while (index < length) {
        UChar32 c = 0;
        U8_NEXT(data, index, length, c);
        if (c < 0) return false;
        if (first && isNumber(c)) return false;
        if (c != '_' && !u_isalpha(c) && !isNumber(c)) return false;
        first = false;
    }
    return !first;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Resuming after the inserted text stops a replacement that contains `from` from being
        // matched again: replacing "$A" with "$A$A" ends instead of looping.
        at += to.size();
    }
}

struct FileStatus {
    bool exists = false;
    bool folder = false;
};

FileStatus statusOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {true, S_ISDIR(status.st_mode)};
}

}  // namespace

SourcedPaths sourcedPaths(const std::string& home, const std::vector<std::string>& startFiles,
                          const std::vector<std::string>& credentialStores) {
    const std::string hiddenPrefix = home + "/.";
    SourcedPaths result;
    for (const std::string& path : sourcedFiles(home, startFiles)) {
        // Only paths beginning with home + "/." get a rest. Any other path has an empty rest,
        // finds no slash and is reported as a file.
        const std::string rest = startsWith(path, hiddenPrefix) ? path.substr(hiddenPrefix.size()) : std::string();
        const std::size_t slash = rest.find('/');
        const bool inStore = std::any_of(credentialStores.begin(), credentialStores.end(), [&](const std::string& s) {
            return startsWith(path, FileKit::join({home, s}) + "/");
        });
        if (slash == std::string::npos || inStore) {
            result.files.push_back(path);
            continue;
        }
        // "/h/.oh-my-zsh/lib/x.zsh" gives the folder "/h/.oh-my-zsh". "/h/.aliases" has no slash
        // in its rest, so it was kept as a file above.
        const std::string folder = hiddenPrefix + rest.substr(0, slash);
        if (std::find(result.folders.begin(), result.folders.end(), folder) == result.folders.end()) {
            result.folders.push_back(folder);
        }
    }
    return result;
}

std::vector<std::string> sourcedFiles(const std::string& home, const std::vector<std::string>& startFiles) {
    std::vector<std::string> frontier;
    for (const std::string& name : startFiles) {
        const std::string path = FileKit::join({home, name});
        if (statusOf(path).exists) frontier.push_back(path);
    }
    // Seeding `seen` with the start files is what keeps them out of the result, even when another
    // file loads them.
    std::set<std::string> seen(frontier.begin(), frontier.end());
    std::vector<std::string> result;
    for (int level = 0; !frontier.empty();) {
        std::vector<std::string> next;
        for (const std::string& file : frontier) {
            for (const std::string& loaded : sources(file, home)) {
                // A file reached twice, in the same pass or a later one, is reported and read only
                // once, which also ends cycles.
                if (!seen.insert(loaded).second) continue;
                result.push_back(loaded);
                next.push_back(loaded);
            }
        }
        // Files found in the third pass are reported but not read.
        if (next.empty() || ++level == 3) break;
        frontier = std::move(next);
    }
    return result;
}

std::vector<std::string> sources(const std::string& file, const std::string& home) {
    const std::optional<std::string> content = FileIO::read(file);
    if (!content || !FileKit::isValidUtf8(*content)) return {};
    const std::string folder = parentFolder(file);
    // Variables start from HOME alone and grow line by line, so only assignments above a source
    // line affect it. A line's own assignment is recorded before that line's arguments are
    // expanded.
    std::map<std::string, std::string> variables = {{"HOME", home}};
    std::vector<std::string> loaded;
    std::size_t start = 0;
    // `<=` lets the last line be read when the text does not end with a line feed. After a final
    // line feed, one empty line is read, which yields nothing.
    while (start <= content->size()) {
        std::size_t end = content->find('\n', start);
        if (end == std::string::npos) end = content->size();
        const std::string line = content->substr(start, end - start);
        start = end + 1;

        if (auto assigned = assignment(line)) variables[assigned->first] = expand(assigned->second, variables, home);
        for (const std::string& argument : sourceArguments(line)) {
            std::string word = expand(argument, variables, home);
            // A "$" still present after expansion marks a variable that was never assigned.
            if (word.empty() || word.find_first_of("$*?[") != std::string::npos) continue;
            if (!startsWith(word, "/")) word = FileKit::join({folder, word});
            const std::string path = FileKit::standardize(word);
            const FileStatus status = statusOf(path);
            if (!status.exists || status.folder) continue;
            const std::string parent = parentFolder(path);
            // A file whose folder is "/" or an ancestor of home is skipped. With home "/Users/a",
            // "/Users/x.sh" is left out but "/Users/a/x.sh" is kept.
            if (parent == "/" || startsWith(home, parent + "/")) continue;
            loaded.push_back(path);
        }
    }
    return loaded;
}

std::optional<std::pair<std::string, std::string>> assignment(const std::string& line) {
    std::string text = text::trimBlanks(line);
    if (startsWith(text, "export ")) text.erase(0, 7);
    const std::size_t equals = text.find('=');
    // equals == 0 rejects "=x". A name with a space, as in "A B=c", fails the name test.
    if (equals == std::string::npos || equals == 0) return std::nullopt;
    std::string name = text.substr(0, equals);
    if (!isVariableName(name)) return std::nullopt;
    std::string value = unquote(text::trimBlanks(std::string_view(text).substr(equals + 1)));
    // An empty value such as X='' sets nothing, so a later "$X" stays unexpanded and its argument
    // is dropped.
    if (value.empty()) return std::nullopt;
    return std::make_pair(std::move(name), std::move(value));
}

std::string expand(const std::string& word, const std::map<std::string, std::string>& variables,
                   const std::string& home) {
    std::string result = unquote(word);
    // A bare "~" returns home at once, before any variable replacement.
    if (result == "~") return home;
    if (startsWith(result, "~/")) result = home + result.substr(1);
    std::vector<const std::pair<const std::string, std::string>*> ordered;
    for (const auto& entry : variables) ordered.push_back(&entry);
    // Longest names first keeps "$HOME" from consuming "$HOME_DIR". With both set, "$HOME_DIR/x"
    // gives HOME_DIR's value plus "/x" instead of home + "_DIR/x". Names of equal length keep the
    // map's order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* entry : ordered) {
        replaceAll(result, "${" + entry->first + "}", entry->second);
        replaceAll(result, "$" + entry->first, entry->second);
    }
    return result;
}

std::vector<std::string> sourceArguments(const std::string& line) {
    if (startsWith(text::trimBlanks(line), "#")) return {};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= line.size()) {
        // Splitting at these characters turns "if [ -f x ]; then source x; fi" into three
        // segments. The keyword pass below then turns the middle one into "source x".
        std::size_t end = line.find_first_of(";&|(){}", start);
        if (end == std::string::npos) end = line.size();
        std::string segment = text::trimBlanks(std::string_view(line).substr(start, end - start));
        start = end + 1;
        for (std::string_view keyword : {"then ", "do ", "else "}) {
            if (startsWith(segment, keyword))
                segment = text::trimBlanks(std::string_view(segment).substr(keyword.size()));
        }
        std::string argument;
        if (startsWith(segment, "source ")) {
            argument = segment.substr(7);
        } else if (startsWith(segment, ". ")) {
            argument = segment.substr(2);
        } else {
            continue;
        }
        argument = text::trimBlanks(argument);
        if (argument.empty()) continue;
        arguments.push_back(unquote(firstWord(argument)));
    }
    return arguments;
}

std::string firstWord(const std::string& text) {
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        // A quoted word ends at the next matching quote. Without one, the scan below runs on as it
        // does for unquoted text.
        const std::size_t closing = text.find(text.front(), 1);
        if (closing != std::string::npos) return text.substr(0, closing + 1);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t index = 0;
    while (index < length) {
        const int32_t wordEnd = index;
        UChar32 c = 0;
        // wordEnd holds the byte offset before the character just decoded, so the result stops
        // exactly before the first blank or line break. Invalid bytes never count as either.
        U8_NEXT(data, index, length, c);
        if (c >= 0 && (text::isBlank(static_cast<char32_t>(c)) || text::isLineBreak(static_cast<char32_t>(c)))) {
            return text.substr(0, static_cast<std::size_t>(wordEnd));
        }
    }
    return text;
}

std::string unquote(const std::string& text) {
    // Both ends must be the same quote character and there must be two of them, so "'" or "'a"
    // stays as it is.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

}  // namespace qv::ShellStartupScan
