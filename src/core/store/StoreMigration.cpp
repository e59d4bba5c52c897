/*
 * Upgrades an older launcher store in place, guarded by a format number in a file under ~/.qv. run
 * checks that number and calls convertAll, which imports old Dock bundles, then rewrites each
 * launcher's settings that still hold old keys, then turns launchers of terminal apps into
 * terminal launchers, and finally lets the caller update the bundles. Work on bundles and terminal
 * apps goes through the Steps callbacks. A conversion leaves a launcher unchanged on unreadable
 * input and reports failure only when writing fails, so the format is recorded only after every
 * settings and terminal write went through, and anything else is retried by a later run.
 */
#include "core/store/StoreMigration.h"

#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "core/logging/Log.h"
#include "core/logging/Redact.h"
#include "core/store/TextLines.h"
#include "core/text/TextTrim.h"
#include "platform/files/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace qv::StoreMigration {
namespace {

using nlohmann::json;

bool exists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a log name held by a dangling link counts as taken and is
    // not overwritten.
    return ::lstat(path.c_str(), &status) == 0;
}

std::optional<LauncherConfig> decodeConfig(const std::string& text) {
    try {
        // Any exception from decoding becomes nothing, so one broken settings file skips that
        // launcher instead of stopping the migration.
        return LauncherConfig::decode(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void applyLegacyFields(const std::string& text, LauncherConfig& config, const std::string& home) {
    // The text is parsed a second time for workDirs, which the configuration's decoding does not
    // read; nothing changes unless workDirs is a list of strings.
    if (const auto legacy = legacyFields(text); legacy && legacy->workDirs) {
        applyLegacyWorkDirs(*legacy->workDirs, config, home);
    }
}

}  // namespace

const std::vector<std::string>& legacyKeys() {
    // Built once on first use and shared by every call.
    static const std::vector<std::string> keys = {"workDirs", "rules", "profilePath", "isolatedProfile"};
    return keys;
}

std::optional<LegacyFields> legacyFields(const std::string& text) {
    json object;
    try {
        object = json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    // Valid JSON that is not an object, such as a list, gives nothing.
    if (!object.is_object()) return std::nullopt;
    LegacyFields fields;
    const auto it = object.find("workDirs");
    // A workDirs holding anything but strings, such as ["a", 1], is ignored whole rather than
    // taken in part.
    if (it != object.end() && it->is_array() &&
        std::all_of(it->begin(), it->end(), [](const json& entry) { return entry.is_string(); })) {
        fields.workDirs = it->get<std::vector<std::string>>();
    }
    // An object without a usable workDirs still gives fields, with workDirs empty.
    return fields;
}

std::int64_t currentFormat(const std::string& home) {
    const auto bytes = FileIO::read(FileKit::join({home, ".qv", "store-format"}));
    // A missing file or one that is not UTF-8 counts as format 0, so the migration runs.
    if (!bytes || !TextLines::isValidUtf8(*bytes)) return 0;
    std::string text = text::trimWhitespaceAndNewlines(*bytes);
    bool negative = false;
    // One leading sign is accepted: "-3" gives -3 and "+2" gives 2, while "--2" fails the digit
    // check below and gives 0.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.erase(0, 1);
    }
    // Only digits may follow the sign: "2\n" trims to 2, but "2.0" or "two" give 0.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars fails on a value too large for 64 bits, such as twenty nines, which also gives 0.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return negative ? -value : value;
}

void run(const std::string& home, const Steps& steps) {
    // Format 2 or anything higher skips all work, so only the format file is read on a current
    // store.
    if (currentFormat(home) >= currentStoreFormat) return;
    try {
        // A false result leaves the format file unwritten, so the next call converts again.
        if (!convertAll(home, steps)) return;
    } catch (const std::exception&) {
        return;  // whatever broke is tried again by the next call; the caller loads the store regardless
    }
    const std::string folder = FileKit::join({home, ".qv"});
    std::error_code ignored;
    // Errors here are ignored; if the folder is missing, the write below fails and is swallowed as
    // well.
    std::filesystem::create_directories(folder, ignored);
    try {
        // The number is written with a trailing line feed, which currentFormat trims away.
        FileIO::writeAtomically(FileKit::join({folder, "store-format"}), std::to_string(currentStoreFormat) + "\n");
    } catch (const std::exception&) {
        // The next call migrates again, which finds nothing left to change.
    }
}

bool convertAll(const std::string& home, const Steps& steps) {
    // The import runs first, so the launchers it creates are converted by the loops below.
    importLegacyBundles(home, steps);
    bool ok = true;
    // Each loop loads the launchers afresh, so it sees what earlier steps wrote; putting the call
    // before `&& ok` keeps every launcher converted after one fails.
    for (const auto& launcher : Launcher::loadAll(home)) ok = convertSettings(launcher.id, home) && ok;
    // Runs after the settings conversion, so it decodes the rewritten settings.
    for (const auto& launcher : Launcher::loadAll(home)) ok = convertTerminalApp(launcher.id, home, steps) && ok;
    // Like the import, the bundles' architecture entries do not hold the format number back.
    try {
        // The callback is optional, and any exception it throws is swallowed, so it never holds
        // the format number back.
        if (steps.addArchitecturePriority) steps.addArchitecturePriority(Launcher::loadAll(home));
    } catch (const std::exception&) {
    }
    return ok;
}

void importLegacyBundles(const std::string& home, const Steps& steps) {
    const std::string dock = Launcher::dockFolder(home);
    for (const auto& entry : FileKit::listDirectory(dock)) {
        // Hidden entries and anything not ending in ".app" are skipped.
        if (entry.name.starts_with('.') || !entry.name.ends_with(".app")) continue;
        const std::string bundle = FileKit::join({dock, entry.name});
        // A bundle that already yields a launcher ID is current and skipped.
        if (Launcher::launcherID(bundle)) continue;  // a current bundle

        const std::string resources = FileKit::join({bundle, "Contents", "Resources"});
        const std::string settingsPath = FileKit::join({resources, "launcher.json"});
        const std::string rulesPath = FileKit::join({resources, "qvignore"});
        const auto text = FileIO::read(settingsPath);
        // A bundle without readable settings, or whose settings do not decode, is left as it is.
        if (!text) continue;
        auto config = decodeConfig(*text);
        if (!config) continue;
        // A readable rule file in the bundle replaces any rules in the settings; applyLegacyFields
        // then puts the workDirs rule lines in front of them.
        if (auto lines = Launcher::readRuleLines(rulesPath)) config->rules = std::move(lines);
        applyLegacyFields(*text, *config, home);

        std::string id;
        try {
            id = Launcher::newID(home);
            Launcher::writeSettings(*config, id, home);
            Launcher::writeRules(config->rules.value_or(Launcher::RuleLines{}), id, home);
            // A missing callback is a failure raised after the new settings and rules were
            // written, so the catch below removes them again.
            if (!steps.rewriteBundle) throw std::runtime_error("launcher bundles cannot be rewritten here");
            steps.rewriteBundle(bundle, id);
        } catch (const std::exception&) {
            // The bundle keeps its files and is tried again by the next run.
            std::error_code ignored;
            // The new store folder is removed only when an ID was obtained; the bundle's own files
            // stay for the next run.
            if (!id.empty()) std::filesystem::remove_all(FileKit::join({home, ".qv", "launchers", id}), ignored);
            continue;
        }
        // The old files are removed only after the bundle was rewritten; failures to remove them
        // are ignored.
        std::remove(settingsPath.c_str());
        std::remove(rulesPath.c_str());
        renameLegacyLogs(config->name, id, home);
    }
}

bool convertSettings(const std::string& id, const std::string& home) {
    const auto text = FileIO::read(Launcher::settingsURL(id, home));
    // A missing file, text that is not a JSON object, or settings that do not decode count as
    // success: there is nothing to convert, and retrying would not help.
    if (!text) return true;
    json object;
    try {
        object = json::parse(*text);
    } catch (const json::exception&) {
        return true;
    }
    if (!object.is_object()) return true;
    const auto& keys = legacyKeys();
    // Without any old key the file is already current, so later runs leave it untouched.
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) { return object.contains(key); })) {
        return true;
    }
    auto config = decodeConfig(*text);
    if (!config) return true;
    // A readable rule file replaces the rules decoded from the settings before the workDirs lines
    // are put in front.
    if (auto lines = Launcher::readRuleLines(Launcher::rulesURL(id, home))) config->rules = std::move(lines);
    applyLegacyFields(*text, *config, home);

    try {
        // Rules first: until the settings are rewritten, a failed run leaves the old file to retry from.
        Launcher::writeRules(config->rules.value_or(Launcher::RuleLines{}), id, home);
        Launcher::writeSettings(*config, id, home);
    } catch (const std::exception& error) {
        log.warning("could not convert a launcher's settings: " + Redact::describeError(error));
        // Returning false keeps the format file unwritten, so this launcher is converted again
        // next time.
        return false;
    }
    return true;
}

bool convertTerminalApp(const std::string& id, const std::string& home, const Steps& steps) {
    const auto text = FileIO::read(Launcher::settingsURL(id, home));
    // A missing or undecodable settings file counts as success and stays unchanged.
    if (!text) return true;
    auto config = decodeConfig(*text);
    if (!config) return true;

    // The launcher's own app definition wins; otherwise its mode is looked up in the app
    // catalogue.
    std::optional<AppDefinition> definition = config->app;
    if (!definition) {
        const auto& catalogue = AppCatalog::all();
        if (const auto it = catalogue.find(config->mode); it != catalogue.end()) definition = it->second;
    }
    // Without the callback, no launcher is converted.
    const auto terminal = steps.terminalBundleID ? steps.terminalBundleID(definition) : std::nullopt;
    // A launcher whose app is not a terminal is left unchanged and counts as success.
    if (!definition || !terminal) return true;

    config->mode = "term";
    config->app.reset();
    // A terminal already chosen in the settings is kept over the one derived from the app.
    if (!config->terminal) config->terminal = terminal;
    config->toolchain.reset();
    try {
        Launcher::writeSettings(*config, id, home);
    } catch (const std::exception& error) {
        log.warning("could not convert a launcher for a terminal: " + Redact::describeError(error));
        return false;
    }
    return true;
}

void applyLegacyWorkDirs(const std::vector<std::string>& workDirs, LauncherConfig& config, const std::string& home) {
    // The first entry becomes workDir only when none is set, and it never becomes a rule line,
    // even when a different workDir was already set.
    if (!config.workDir && !workDirs.empty()) config.workDir = workDirs.front();
    Launcher::RuleLines lines;
    const std::string homePrefix = home + "/";
    for (size_t i = 1; i < workDirs.size(); ++i) {
        const std::string& folder = workDirs[i];
        // Entries equal to the working folder are skipped, so it is not listed twice.
        if (config.workDir && folder == *config.workDir) continue;
        const bool inHome = folder.starts_with(homePrefix);
        // With home /Users/a, "/Users/a/src" gives "RW: ~/src" and "/opt/x" gives "RW: /opt/x";
        // "/Users/ab" stays absolute because the prefix includes the slash.
        lines.push_back("RW: " + (inHome ? "~" + folder.substr(home.size()) : folder));
    }
    // Existing rules follow the new lines.
    if (config.rules) lines.insert(lines.end(), config.rules->begin(), config.rules->end());
    // No lines at all leave rules unset rather than an empty list.
    config.rules = lines.empty() ? std::nullopt : std::optional(lines);
}

void renameLegacyLogs(const std::string& name, const std::string& id, const std::string& home) {
    const std::string logs = FileKit::join({home, "Library", "Logs", "qv"});
    const std::string old = Launcher::slug(name);
    for (const char* suffix : {".log", ".denied.log"}) {
        const std::string from = FileKit::join({logs, old + suffix});
        const std::string to = FileKit::join({logs, id + suffix});
        // An existing file of the new name wins; a failed rename is ignored, leaving the old log
        // in place.
        if (exists(from) && !exists(to)) std::rename(from.c_str(), to.c_str());
    }
}

}  // namespace qv::StoreMigration
