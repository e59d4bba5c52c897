#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/policy/NetworkAccess.h"
#include "core/store/IsoDate.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

// A launcher's settings, as kept in its "launcher.json". Optional fields that are absent are left out of
// the file; their defaults apply where the value is used.
struct LauncherConfig {
    using Date = IsoDate::Date;

    std::string name;
    // The launcher's command word; saving always fills it.
    std::optional<std::string> alias;
    // A catalogue mode, "term", "exec", or any mode that `app` describes.
    std::string mode;
    // The project folder as the user gave it.
    std::optional<std::string> workDir;
    // The folder the command is typed in becomes the project folder (absent: false).
    std::optional<bool> currentDirectory;
    std::vector<std::string> appArgs;
    // Record the sandbox's denials (absent: false).
    std::optional<bool> observe;
    // The launcher's own definition of its app, used in place of the catalogue's entry for `mode`.
    std::optional<AppDefinition> app;
    // The lines of the launcher's rule file; never written into "launcher.json" by the store.
    std::optional<std::vector<std::string>> rules;
    std::optional<bool> toolchain;
    // Files and links may be handed to other apps (absent: true).
    std::optional<bool> openWithOtherApps;
    // "local" or "off"; absent means full, which is never stored.
    std::optional<std::string> network;
    // Bundle identifier of the terminal app for this launcher's terminal sessions.
    std::optional<std::string> terminal;
    Date createdAt{};
    Date modifiedAt{};

    bool operator==(const LauncherConfig&) const = default;

    // A file that cannot be read as a configuration: not JSON, a missing required key, a wrong type, a bad date.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The JSON object of this configuration; `rules` is written only when present.
    nlohmann::json toJson() const;
    // The settings file's text: sorted keys, pretty printed, "\/" in strings. Throws nlohmann's type_error for
    // text that is not UTF-8.
    std::string encode() const;
    // Reads a configuration; unknown keys are ignored and JSON null counts as absent. Throws DecodeError.
    static LauncherConfig fromJson(const nlohmann::json& object);
    static LauncherConfig decode(std::string_view text);

    // The bundle identifier of the launcher's app: `app` in place of the table's entry for `mode`; absent
    // when there is no entry or its bundle is absent or empty.
    std::optional<std::string> bundleIdentifier(const std::map<std::string, AppDefinition>& apps) const;

    // Views for the editor's controls; setting full removes "network" from the file.
    NetworkAccess networkAccess() const;
    void setNetworkAccess(NetworkAccess access);
    bool observeEnabled() const { return observe.value_or(false); }
    void setObserveEnabled(bool on) { observe = on; }
    bool currentDirectoryEnabled() const { return currentDirectory.value_or(false); }
    void setCurrentDirectoryEnabled(bool on) { currentDirectory = on; }
    bool openWithOtherAppsEnabled() const { return openWithOtherApps.value_or(true); }
    void setOpenWithOtherAppsEnabled(bool on) { openWithOtherApps = on; }
};

}  // namespace qv
