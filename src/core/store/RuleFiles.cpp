#include "core/store/Launcher.h"
#include "core/store/TextLines.h"
#include "core/text/TextTrim.h"
#include "platform/files/FileIO.h"

#include <unistd.h>

#include <mutex>
#include <unordered_map>

namespace qv {
namespace {

// The rule lines this process first read from, or last wrote to, each rule file.
struct RuleLineCache {
    std::mutex lock;
    std::unordered_map<std::string, Launcher::RuleLines> entries;
};

RuleLineCache& ruleLineCache() {
    static RuleLineCache cache;
    return cache;
}

void replaceCacheEntry(const std::string& path, Launcher::RuleLines lines) {
    auto& cache = ruleLineCache();
    std::lock_guard guard(cache.lock);
    cache.entries[path] = std::move(lines);
}

}  // namespace

std::optional<Launcher::RuleLines> Launcher::readRuleLines(const std::string& path) {
    return TextLines::readFile(path, TextLines::CarriageReturn::dropBeforeLineFeed);
}

void Launcher::writeRuleLines(const RuleLines& lines, const std::string& path) {
    RuleLines kept = lines;
    while (!kept.empty() && text::trimBlanks(kept.back()).empty()) kept.pop_back();
    if (kept.empty()) {
        ::unlink(path.c_str());  // an absent file is what we want; any error is of no concern
        return;
    }
    FileIO::writeAtomically(path, TextLines::join(kept));
}

Launcher::RuleLines Launcher::writeRules(const RuleLines& lines, const std::string& id, const std::string& home) {
    const std::string path = rulesURL(id, home);
    RuleLines current = readRuleLines(path).value_or(RuleLines{});
    const auto cached = cachedRuleLines(path);
    // Changed elsewhere since this process saw it, and the caller changes nothing: keep the other edit.
    if (cached && current != *cached && lines == *cached) {
        replaceCacheEntry(path, current);
        return current;
    }
    writeRuleLines(lines, path);
    RuleLines written = readRuleLines(path).value_or(RuleLines{});
    replaceCacheEntry(path, written);
    return written;
}

void Launcher::cacheRuleLines(const std::optional<RuleLines>& lines, const std::string& path) {
    auto& cache = ruleLineCache();
    std::lock_guard guard(cache.lock);
    cache.entries.try_emplace(path, lines.value_or(RuleLines{}));
}

std::optional<Launcher::RuleLines> Launcher::cachedRuleLines(const std::string& path) {
    auto& cache = ruleLineCache();
    std::lock_guard guard(cache.lock);
    const auto it = cache.entries.find(path);
    if (it == cache.entries.end()) return std::nullopt;
    return it->second;
}

}  // namespace qv
