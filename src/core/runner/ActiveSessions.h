#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One sandbox session running right now.
struct ActiveSession {
    int32_t pid = 0;
    // None for a session without a launcher ("qv run").
    std::optional<std::string> launcher;
    std::optional<std::string> launcherID;
    std::optional<std::string> mode;
    // This running app started the session.
    bool isOurs = false;

    bool operator==(const ActiveSession&) const = default;
};

namespace ActiveSessions {

// A session this app instance started and that still runs.
struct Own {
    int32_t pid = 0;
    std::string launcher;
    std::optional<std::string> launcherID;
    std::string mode;

    bool operator==(const Own&) const = default;
};

// The registry's live sessions merged with this app's own (own rows win for the same pid), sorted by label
// (the launcher name, "qv run" without one) in file-browser order, then by pid.
// `registered`: pid to the launcher name its folder records; `launcherIDs`: pid to the recorded launcher id;
// `modes`: launcher name to mode, for the launchers of the store.
std::vector<ActiveSession> list(const std::map<int32_t, std::optional<std::string>>& registered,
                                const std::map<int32_t, std::string>& launcherIDs, const std::vector<Own>& own,
                                const std::map<std::string, std::string>& modes);

}  // namespace ActiveSessions
}  // namespace qv
