#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/store/LauncherConfig.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv {

// A stored launcher, and the launcher store: one folder per launcher below ~/.qv/launchers, named by its
// id, holding "launcher.json" and the rule file "qvignore". Every operation takes the home folder and reads
// the disk afresh; the only state in memory is the process-wide rule-line cache.
struct Launcher {
    using RuleLines = std::vector<std::string>;
    // App definitions by mode.
    using AppTable = qv::AppTable;

    std::string id;
    // ~/.qv/launchers/<id>
    std::string directory;
    // The launcher's app bundle in the Dock folder, when there is one.
    std::optional<std::string> bundleURL;
    // The settings, with `rules` holding the rule file's lines.
    LauncherConfig config;

    bool operator==(const Launcher&) const = default;

    // --- Paths ---------------------------------------------------------------------------------------------
    // ~/.qv/launchers/<id>/<file>
    static std::string storeURL(const std::string& id, const std::string& home, const std::string& file);
    // ~/.qv/launchers/<id>/launcher.json
    static std::string settingsURL(const std::string& id, const std::string& home);
    // ~/.qv/launchers/<id>/qvignore
    static std::string rulesURL(const std::string& id, const std::string& home);
    // ~/Library/Logs/qv/<id><suffix>
    static std::string logsURL(const std::string& id, const std::string& home, const std::string& suffix);
    static std::string logURL(const std::string& id, const std::string& home);            // <id>.log
    static std::string deniedLogURL(const std::string& id, const std::string& home);      // <id>.denied.log
    static std::string rulesSnapshotURL(const std::string& id, const std::string& home);  // <id>.rules
    static std::string zshDirectory(const std::string& id, const std::string& home);      // <id>-zsh
    // ~/Applications/qv, or ~/Applications/qv-debug when the running bundle identifier ends with ".debug".
    static std::string dockFolder(const std::string& home);

    // --- The store -----------------------------------------------------------------------------------------
    // Launcher id to app bundle path for the bundles in the Dock folder; of two bundles with one id the first
    // listed wins. Unreadable bundles are skipped.
    static std::map<std::string, std::string> bundleURLs(const std::string& home);
    // The "QVLauncherID" text of a bundle's Info.plist.
    static std::optional<std::string> launcherID(const std::string& bundlePath);
    // Every launcher whose "launcher.json" decodes, sorted by name; everything else is skipped silently.
    static std::vector<Launcher> loadAll(const std::string& home);
    static std::optional<Launcher> load(const std::string& id, const std::string& home);
    // 8 characters from "abcdefghijkmnopqrstuvwxyz2-9" drawn from the cryptographic random source, for which
    // no store folder exists yet. Creates nothing.
    static std::string newID(const std::string& home);
    // Writes "launcher.json" (without rules) atomically, creating the store folder. Throws the file system's
    // error (std::system_error) or the encoder's.
    static void writeSettings(const LauncherConfig& config, const std::string& id, const std::string& home);
    // Name order as file browsers show it: letter case does not decide, numbers compare by value.
    static bool areInIncreasingOrder(const Launcher& a, const Launcher& b);

    // --- Rule files ----------------------------------------------------------------------------------------
    // The lines of a UTF-8 rule file (LF or CR LF line ends); nothing when missing, unreadable or not UTF-8.
    static std::optional<RuleLines> readRuleLines(const std::string& path);
    // Drops trailing blank lines, then writes the rest atomically, or removes the file when none is left.
    static void writeRuleLines(const RuleLines& lines, const std::string& path);
    // Writes a launcher's rule file unless it was changed elsewhere since this process read it and the
    // caller brings no change of its own; returns the lines in force afterwards.
    static RuleLines writeRules(const RuleLines& lines, const std::string& id, const std::string& home);
    // Records a rule file's lines as first seen by this process (an existing entry is kept).
    static void cacheRuleLines(const std::optional<RuleLines>& lines, const std::string& path);
    static std::optional<RuleLines> cachedRuleLines(const std::string& path);
    // Gives launchers whose rule file lacks their app's default block that block; returns how many were
    // written. Failed writes are skipped.
    static int addAppDefaults(const std::vector<Launcher>& launchers, const AppTable& apps, const std::string& home);

    // --- Deleting ------------------------------------------------------------------------------------------
    // The Dock bundle, ~/.qv/profiles/<id> and the store folder, those that exist, in this order.
    static std::vector<std::string> itemsToTrash(const Launcher& launcher, const std::string& home);
    // Moves `itemsToTrash` to the user's Trash in order; the first failure stops and is thrown.
    static void deleteLauncher(const Launcher& launcher, const std::string& home);

    // --- Aliases and names ---------------------------------------------------------------------------------
    // The command words of the command line tool and the tool's own names, which no alias may be.
    static const std::set<std::string>& reservedAliases();
    // Any text as an alias word of [a-z0-9-], never empty ("launcher" when nothing is left).
    static std::string slug(const std::string& text);
    // Typed text as an alias: blanks trimmed, diacritics folded, then `slug`.
    static std::string normalizedAlias(const std::string& text);
    // The normalised text, with "-2", "-3"... appended while another launcher (not `excluding`) or a
    // reserved word has it.
    static std::string uniqueAlias(const std::string& text, const std::optional<std::string>& excluding,
                                   const std::string& home);
    // The launcher whose alias is the normalised text, else the one whose id is the text exactly.
    static std::optional<Launcher> find(const std::string& text, const std::string& home);

    // --- Saving --------------------------------------------------------------------------------------------
    // Stores a launcher: checks and trims the name, draws an id for a new one, gives it a unique alias,
    // adds its app's default rules when it is new or changed mode, writes settings and rules. Throws
    // LauncherError::nameEmpty / nameInvalid before writing anything, or the write errors.
    static Launcher save(const LauncherConfig& config, const std::optional<std::string>& id, const std::string& home,
                         const AppTable& apps);
    // Saves every launcher of the list that has no alias; returns how many saves succeeded.
    static int assignMissingAliases(const std::vector<Launcher>& launchers, const std::string& home);
    // The rule lines a save stores: unchanged when the previous settings have the same mode, else with the
    // app's default block appended once.
    static RuleLines rulesToStore(const LauncherConfig& config, const std::optional<LauncherConfig>& previous,
                                  const AppTable& apps);
};

}  // namespace qv
