/*
 * Saves a launcher's settings and rule file, and runs two passes over all launchers: one that
 * gives an alias to each launcher without one, and one that adds an app's default rules. save
 * checks and trims the name, chooses the id and a unique alias, and stamps modifiedAt. It then
 * works out which rules to keep, writes "launcher.json" before the rule file, and returns the
 * launcher as stored, together with its bundle path when a bundle exists.
 */
#include "core/catalog/AppRuleDefault.h"
#include "core/files/FileKit.h"
#include "core/store/Launcher.h"
#include "core/store/LauncherError.h"
#include "core/text/TextTrim.h"
#include "platform/files/FileIO.h"

#include <chrono>

namespace qv {
namespace {

// A missing or undecodable file reads as "no earlier settings", which rulesToStore treats like a
// change of mode.
std::optional<LauncherConfig> storedSettings(const std::string& id, const std::string& home) {
    const auto text = FileIO::read(Launcher::settingsURL(id, home));
    if (!text) return std::nullopt;
    try {
        return LauncherConfig::decode(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An empty list becomes absent, so the saved config carries no rules at all.
std::optional<Launcher::RuleLines> presentUnlessEmpty(Launcher::RuleLines lines) {
    if (lines.empty()) return std::nullopt;
    return lines;
}

}  // namespace

Launcher Launcher::save(const LauncherConfig& config, const std::optional<std::string>& id, const std::string& home,
                        const AppTable& apps) {
    const std::string name = text::trimBlanks(config.name);
    if (name.empty()) throw LauncherError::nameEmpty();
    if (name.find_first_of("/:") != std::string::npos) throw LauncherError::nameInvalid();

    // A new id is drawn only for a new launcher; a given id is used as it is.
    const std::string launcherID = id ? *id : newID(home);
    LauncherConfig copy = config;
    copy.name = name;
    // Without an alias the name is used, so "Café Bar" becomes "cafe-bar". Passing launcherID
    // keeps this launcher's own alias out of the taken set.
    copy.alias = uniqueAlias(config.alias ? *config.alias : name, launcherID, home);
    copy.modifiedAt = std::chrono::system_clock::now();

    // The earlier settings must be read before writeSettings overwrites them; afterwards the mode
    // comparison would always see the new mode.
    copy.rules = presentUnlessEmpty(rulesToStore(copy, storedSettings(launcherID, home), apps));
    writeSettings(copy, launcherID, home);
    // writeRules can keep a rule file that another process changed, so the lines it returns, not
    // the ones asked for, become copy.rules.
    copy.rules = presentUnlessEmpty(writeRules(copy.rules.value_or(RuleLines{}), launcherID, home));

    Launcher launcher;
    launcher.id = launcherID;
    launcher.directory = FileKit::join({home, ".qv", "launchers", launcherID});
    const auto bundles = bundleURLs(home);
    if (const auto it = bundles.find(launcherID); it != bundles.end()) launcher.bundleURL = it->second;
    launcher.config = std::move(copy);
    return launcher;
}

Launcher::RuleLines Launcher::rulesToStore(const LauncherConfig& config, const std::optional<LauncherConfig>& previous,
                                           const AppTable& apps) {
    RuleLines lines = config.rules.value_or(RuleLines{});
    // With the same mode as before, the user's lines stand as they are. A new launcher or a change
    // of mode gets the defaults for the app's bundle identifier, which may be none.
    if (previous && previous->mode == config.mode) return lines;
    return AppRuleDefault::adding(lines, config.bundleIdentifier(apps));
}

int Launcher::assignMissingAliases(const std::vector<Launcher>& launchers, const std::string& home) {
    int saved = 0;
    for (const auto& launcher : launchers) {
        if (launcher.config.alias) continue;
        try {
            // The app table is empty, so bundleIdentifier can only see the launcher's own app. The
            // stored mode equals the config's, so rulesToStore keeps the lines unchanged.
            save(launcher.config, launcher.id, home, {});
            ++saved;
        } catch (const std::exception&) {
            // Skipped: the launcher keeps working by its id and gets another chance at the next pass.
        }
    }
    return saved;
}

int Launcher::addAppDefaults(const std::vector<Launcher>& launchers, const AppTable& apps, const std::string& home) {
    int written = 0;
    for (const auto& launcher : launchers) {
        const auto bundleID = launcher.config.bundleIdentifier(apps);
        if (!bundleID) continue;
        const RuleLines current = launcher.config.rules.value_or(RuleLines{});
        // Launchers whose rules already carry the app's marker are left alone. Only the rule file
        // is written; "launcher.json" and modifiedAt stay untouched.
        if (AppRuleDefault::hasMarker(current, *bundleID)) continue;
        const RuleLines withDefaults = AppRuleDefault::adding(current, bundleID);
        if (withDefaults == current) continue;
        try {
            writeRules(withDefaults, launcher.id, home);
            ++written;
        } catch (const std::exception&) {
            // A rule file that cannot be written keeps its lines; the next launcher is handled.
        }
    }
    return written;
}

}  // namespace qv
