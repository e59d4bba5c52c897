#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/store/Launcher.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Brings a launcher store of an older shape up to store format 2, once, and records the format in
// ~/.qv/store-format. Older shapes: settings and rules inside a launcher's Dock bundle, several project
// folders ("workDirs") and rule lines inside "launcher.json", launchers whose app is a terminal, and log
// files named after the launcher's name. On a current store only the format file is read.
namespace qv::StoreMigration {

// What the migration needs of the launcher bundles and the terminal apps, which live elsewhere.
struct Steps {
    // Turns an old bundle into the Dock bundle of the launcher id and registers it; throws on failure.
    std::function<void(const std::string& bundlePath, const std::string& id)> rewriteBundle;
    // Gives the launchers' bundles their architecture entry (registering those it changes).
    std::function<void(const std::vector<Launcher>& launchers)> addArchitecturePriority;
    // The bundle identifier of a known terminal app, or nothing for any other app or none.
    std::function<std::optional<std::string>(const std::optional<AppDefinition>& definition)> terminalBundleID;
};

inline constexpr std::int64_t currentStoreFormat = 2;

// The top-level keys that mark an old "launcher.json".
const std::vector<std::string>& legacyKeys();

// The part of an old "launcher.json" that the configuration does not read.
struct LegacyFields {
    std::optional<std::vector<std::string>> workDirs;
};
// Nothing when the text is not JSON; `workDirs` is absent unless it is a list of texts.
std::optional<LegacyFields> legacyFields(const std::string& text);

// Migrates when the format is below 2; never throws. The format file is written only when every
// launcher's conversion succeeded, so a failure is retried by the next call.
void run(const std::string& home, const Steps& steps);

// The number in ~/.qv/store-format (trimmed, optional sign); 0 when missing or not a number.
std::int64_t currentFormat(const std::string& home);

// Imports old bundles, converts every launcher's settings and terminal app, updates the bundles; true when
// every settings and terminal conversion succeeded.
bool convertAll(const std::string& home, const Steps& steps);

// Moves the settings and rules of old Dock bundles (without "QVLauncherID") into new store folders.
void importLegacyBundles(const std::string& home, const Steps& steps);

// Rewrites a "launcher.json" that holds old keys; true unless writing failed. The rule file is written
// before the settings, so no rule line that only the old settings held can be lost.
bool convertSettings(const std::string& id, const std::string& home);

// Turns a launcher of a terminal app into a "term" launcher of that terminal; true unless writing failed.
bool convertTerminalApp(const std::string& id, const std::string& home, const Steps& steps);

// The first old project folder becomes `workDir` when there is none; the others become "RW: " rule lines
// ("~" for folders in the home folder) in front of the rules.
void applyLegacyWorkDirs(const std::vector<std::string>& workDirs, LauncherConfig& config, const std::string& home);

// Renames <slug of name>.log and .denied.log in ~/Library/Logs/qv to <id>.log and .denied.log unless
// files of the new names exist.
void renameLegacyLogs(const std::string& name, const std::string& id, const std::string& home);

}  // namespace qv::StoreMigration
