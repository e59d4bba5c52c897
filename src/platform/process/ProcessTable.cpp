/*
 * Takes a snapshot of the process table from /proc. The stat file of each numeric folder is read
 * whole and parsed into a pid, a parent pid and a short command name. parentProcessID reads one
 * such entry when asked. descendants walks a table it is given through the parent links and reads
 * /proc no more.
 */
#include "platform/process/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace qv {
namespace {

// Caps the number of entries descendants returns, so a very large table cannot make the result
// grow without bound.
constexpr size_t descendantLimit = 4096;

std::optional<int32_t> parseInt32(std::string_view text) {
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the parse to end at the end of the text rejects trailing characters, so "12x" and
    // "12 " give none. from_chars also fails on values outside the range of int32_t.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The whole small file at path; none when it cannot be opened or read.
std::optional<std::string> readSmallFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    for (;;) {
        // Reads until read returns 0 instead of trusting one call, so a text longer than 1024
        // bytes is kept whole.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<ProcessEntry> readStat(std::string_view pidText) {
    auto text = readSmallFile("/proc/" + std::string(pidText) + "/stat");
    if (!text) return std::nullopt;
    return parseProcessStat(*text);
}

}  // namespace

std::optional<ProcessEntry> parseProcessStat(std::string_view text) {
    // "<pid> (<comm>) <state> <ppid> ..."; the name may itself hold blanks and parentheses.
    size_t open = text.find('(');
    // The last ")" ends the name. For "42 (a) b) S 1 ..." the name is "a) b".
    size_t close = text.rfind(')');
    // open < 2 needs room for at least one pid digit and the blank before "(".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || open < 2) {
        return std::nullopt;
    }
    // open - 1 leaves out the blank. The check that follows confirms that this character really is
    // a blank.
    auto pid = parseInt32(text.substr(0, open - 1));
    if (!pid || text[open - 1] != ' ') return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    // rest: " <state> <ppid> ..."
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
    rest.remove_prefix(3);
    size_t end = rest.find(' ');
    // When no blank follows, substr(0, npos) takes the rest of the text, so a text that ends right
    // after the parent pid still parses.
    auto parent = parseInt32(rest.substr(0, end));
    if (!parent) return std::nullopt;
    ProcessEntry entry{.pid = *pid, .parent = *parent, .name = std::nullopt};
    std::string_view name = text.substr(open + 1, close - open - 1);
    // A name written as "()" leaves name unset rather than holding an empty string.
    if (!name.empty()) entry.name = std::string(name);
    return entry;
}

std::vector<ProcessEntry> processTable() {
    std::vector<ProcessEntry> table;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return table;
    while (dirent* item = ::readdir(dir.get())) {
        std::string_view name = item->d_name;
        // Only names made entirely of digits are processes. Entries such as "self" or "sys" are
        // skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // A process that ends between the listing and the read is simply left out.
        if (auto entry = readStat(name)) table.push_back(std::move(*entry));
    }
    return table;
}

std::optional<int32_t> parentProcessID(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto entry = readStat(std::to_string(pid));
    if (!entry) return std::nullopt;
    return entry->parent;
}

std::vector<ProcessEntry> descendants(int32_t pid, const std::vector<ProcessEntry>& table) {
    std::unordered_map<int32_t, std::vector<const ProcessEntry*>> children;
    // Keeps pointers into table, so the result is right only while table stays unchanged during
    // the call.
    for (const auto& entry : table) children[entry.parent].push_back(&entry);

    std::vector<ProcessEntry> result;
    // Seeding visited with pid keeps pid out of the result, even when parent links loop back to
    // it.
    std::unordered_set<int32_t> visited{pid};
    std::vector<const ProcessEntry*> stack;
    auto pushChildren = [&](int32_t parent) {
        if (auto found = children.find(parent); found != children.end()) {
            stack.insert(stack.end(), found->second.begin(), found->second.end());
        }
    };
    pushChildren(pid);
    while (!stack.empty() && result.size() < descendantLimit) {
        const ProcessEntry* entry = stack.back();
        stack.pop_back();
        // A pid seen before, from a duplicate row or a loop in the parent links, is skipped. Each
        // pid therefore appears once and the walk ends.
        if (!visited.insert(entry->pid).second) continue;
        result.push_back(*entry);
        pushChildren(entry->pid);
    }
    return result;
}

}  // namespace qv
