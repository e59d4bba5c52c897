/*
 * Checks that ActiveSessions::list merges registry entries, a pid-to-id map, own sessions and a
 * mode-per-name table into one sorted row list. It also checks that all-empty input gives no rows.
 * Pid 70 is both registered and own, and it yields one own row: its mode "code" comes from the own
 * entry, not from the table's "vim", and its id comes from the ids map.
 */
#include "core/runner/ActiveSessions.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ActiveSessionsTest, MergesOwnSessionsOverTheRegistryAndSorts) {
    EXPECT_TRUE(ActiveSessions::list({}, {}, {}, {}).empty());

    const std::map<int32_t, std::optional<std::string>> registered = {
        {40, "project 10"}, {30, std::nullopt}, {20, "Project 2"}, {50, "Gone"}, {60, "Project 2"}, {70, "Work"}};
    const std::map<int32_t, std::string> ids = {{20, "p2aaaaaa"}, {70, "wkaaaaaa"}};
    const std::vector<ActiveSessions::Own> own = {{70, "Work", std::nullopt, "code"}, {80, "Notes", "ntaaaaaa", "zed"}};
    const std::map<std::string, std::string> modes = {{"Project 2", "term"}, {"project 10", "exec"}, {"Work", "vim"}};

    const auto rows = ActiveSessions::list(registered, ids, own, modes);
    // "Project 2" sorts before "project 10" and "Work" after both, so the order is neither plain
    // byte order nor case-blind character order. Pid 60 shares a name with 20 and gets its mode
    // but not its id.
    const std::vector<ActiveSession> expected = {
        {50, "Gone", std::nullopt, std::nullopt, false}, {80, "Notes", "ntaaaaaa", "zed", true},
        {20, "Project 2", "p2aaaaaa", "term", false},    {60, "Project 2", std::nullopt, "term", false},
        {40, "project 10", std::nullopt, "exec", false}, {30, std::nullopt, std::nullopt, std::nullopt, false},
        {70, "Work", "wkaaaaaa", "code", true},
    };
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace qv
