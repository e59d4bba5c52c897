#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/store/Launcher.h"
#include "core/store/LauncherConfig.h"
#include "platform/bundle/PlistValue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A launcher's own small app: "<name>.app" with an Info.plist naming the launcher ("QVLauncherID"), the shell
// script "Contents/MacOS/launch" that starts the launcher through the installed qv, and the launcher's icon.
// A bundle belongs to a launcher through "QVLauncherID", never through its file name.
namespace qv::LauncherBundle {

// "de.marlowen.qv.launcher.", or "de.marlowen.qv.debug.launcher." for the debug identity.
std::string bundleIdentifierPrefix();

// Whether an id may go into a bundle: letters, digits, ".", "_" and "-" only, not empty.
bool isUsableID(const std::string& id);
// Whether a launcher name can name a bundle folder: no "/" or ":", not "." or "..".
bool isUsableName(const std::string& name);

// Writes (or refreshes) the launcher's bundle in `folder` and returns its path. The bundle found for the id in
// the Dock folder is reused when its name still fits; otherwise the first free "<name>.app", "<name> 2.app"...
// is taken, skipping items that belong to no launcher or to another one. A bundle left behind by a name change
// is removed and its Dock tile repointed. Throws LauncherError::unknownLauncher for an id that cannot go into
// a bundle, LauncherError::nameInvalid for such a name, and the file system's errors (std::system_error).
std::string installBundle(const std::string& id, const LauncherConfig& config, const std::string& home,
                          const std::string& folder, const AppTable& apps);

// Writes the whole bundle at `bundle`: folders, Info.plist, the launch script (0755), the icon.
void writeBundle(const std::string& id, const LauncherConfig& config, const std::string& bundle, const AppTable& apps);

// The Info.plist values of a launcher's bundle.
PlistValue::Dictionary bundleInfo(const std::string& id, const LauncherConfig& config);

// "arm64" on 64-bit ARM machines, "x86_64" on every other.
std::string architecturePriority();

// The tools the launch script calls beyond the shell: the search for the installed app and the alert.
struct ScriptTools {
    enum class Kind { macOS, linux };
    Kind kind;
    // The alert program and its arguments (Linux only).
    std::vector<std::string> alert;

    // The tools of the system the app was first written for (the script text as published).
    static ScriptTools macOS();
    // This machine's: a search of the application folders and zenity for the alert.
    static ScriptTools linux();
    static ScriptTools current();
};

// The text of the launch script. Throws LauncherError::unknownLauncher for an id `isUsableID` refuses.
std::string launchScript(const std::string& id, const ScriptTools& tools = ScriptTools::current());

// Makes the ".icns" bytes of a launcher's icon; nothing when no icon can be made.
using IconMaker = std::function<std::optional<std::string>(const LauncherConfig& config, const AppTable& apps)>;
// The icon maker of the process (the imaging library installs one); without one bundles get no icon.
void setIconMaker(IconMaker maker);

// Writes Contents/Resources/Icon.icns when an icon can be made; otherwise, and when writing fails, the icon
// stays as it was.
void writeBundleIcon(const LauncherConfig& config, const std::string& bundle, const AppTable& apps);

// Marks the bundle as changed (its modification date becomes now). There is no app registry to tell.
void registerBundle(const std::string& bundle);

// Gives an existing bundle the launcher id and a fresh launch script, keeping its other Info.plist values.
// Throws LauncherError::occupiedByForeignBundle when its Info.plist is no readable dictionary, and the file
// system's errors.
void rewriteBundle(const std::string& bundle, const std::string& id, bool registerIt);

// Adds "LSArchitecturePriority" to the Info.plist of each launcher's bundle that lacks it; returns how many
// bundles were changed. Bundles that cannot be read or written are skipped.
int addArchitecturePriority(const std::vector<Launcher>& to, bool registerIt);

}  // namespace qv::LauncherBundle
