/*
 * Merges the registry's live sessions with this app's own sessions into one list with one row per
 * pid, then sorts it. Registered rows are built first and own rows overwrite them for the same
 * pid, so an own row replaces a registered one. A std::map keyed by pid removes repeats. The
 * result is stable-sorted by label using NameOrder, with ties broken by pid.
 */
#include "core/runner/ActiveSessions.h"

#include "core/store/NameOrder.h"

#include <algorithm>

namespace qv::ActiveSessions {
namespace {

// Returns a copy of the mapped value, or nullopt when the key is absent.
template <typename Map, typename Key>
auto valueIn(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::vector<ActiveSession> list(const std::map<int32_t, std::optional<std::string>>& registered,
                                const std::map<int32_t, std::string>& launcherIDs, const std::vector<Own>& own,
                                const std::map<std::string, std::string>& modes) {
    std::map<int32_t, ActiveSession> rows;
    for (const auto& [pid, name] : registered) {
        // The mode is looked up by launcher name, so a registered session with no name never gets
        // a mode.
        rows[pid] =
            ActiveSession{pid, name, valueIn(launcherIDs, pid), name ? valueIn(modes, *name) : std::nullopt, false};
    }
    for (const auto& session : own) {
        // The own session's launcher id wins when set; otherwise the id the registry recorded for
        // that pid is used.
        rows[session.pid] = ActiveSession{session.pid, session.launcher,
                                          session.launcherID ? session.launcherID : valueIn(launcherIDs, session.pid),
                                          session.mode, true};
    }
    std::vector<ActiveSession> sorted;
    for (auto& [pid, row] : rows) sorted.push_back(std::move(row));
    const NameOrder order;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ActiveSession& a, const ActiveSession& b) {
        // An unnamed session sorts as if its launcher were "qv run", so it falls among launchers
        // by that label instead of first or last.
        const int compared = order.compare(a.launcher.value_or("qv run"), b.launcher.value_or("qv run"));
        if (compared != 0) return compared < 0;
        return a.pid < b.pid;
    });
    return sorted;
}

}  // namespace qv::ActiveSessions
