#pragma once

#include "core/runner/PreparedLaunch.h"
#include "core/store/LauncherConfig.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The session log of a launcher (~/Library/Logs/qv/<id>.log): an append-only record of every session with
// its header, the lines about its start, the program's output and the end line. The markers "=== ",
// "failed: " and "--- exit " are read back by the launcher state.
namespace qv::Headless {

// Appends text to a file, creating its folder and the file (0600) when missing; puts a line break first when
// the file does not end in one. Every failure is swallowed.
void appendLog(std::string_view text, const std::string& path);

// The header of a session, ending in a line break. `outputToTerminal` says the program writes to a terminal
// rather than into the log.
std::string sessionBanner(const PreparedLaunch& prepared, const LauncherConfig& config, bool outputToTerminal);
// The same at a given time and process age (none leaves the "prepared in" line out).
std::string sessionBanner(const PreparedLaunch& prepared, const LauncherConfig& config, bool outputToTerminal,
                          std::time_t now, std::optional<double> processAge);

// "--- exit <status> after <duration>" and a line break.
std::string exitTrailer(int32_t status, double duration);

// Under 60 s "%.1fs", else whole minutes, "m ", whole seconds, "s".
std::string formatDuration(double seconds);

// Seconds since this process started; none when the process table cannot be read.
std::optional<double> processAge();

}  // namespace qv::Headless
