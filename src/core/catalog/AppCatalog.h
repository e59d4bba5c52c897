#pragma once

#include "core/catalog/AppDefinition.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the system knows about the apps and command line tools it can start: the built-in catalogue, how a
// definition is found on disk, what an app declares and where it keeps its data.
namespace qv::AppCatalog {

// --- The catalogue -------------------------------------------------------------------------------------

// The eight desktop apps known by heart, keyed by mode.
const AppTable& builtInApps();
// The catalogued command line tools (AI coding agents), keyed by mode; each runs its mode as command.
const AppTable& tools();
// The built-in apps and the tools together. "term" and "exec" are known by name only and are not in it.
const AppTable& all();

// True for "term" and "exec", and for a mode whose definition in `apps` has a command.
bool isCommandMode(const std::string& mode, const AppTable& apps);
// The display name of the mode in `apps`, else in the tool table, else "Terminal" for "term", "Command" for
// "exec", else the mode itself.
std::string displayName(const std::string& forMode, const AppTable& apps);

// --- Finding executables and app folders -----------------------------------------------------------------

// A lookup's answer: the path found (absent when nothing was) and whether a lookup with the slower search
// could still improve it.
struct Resolution {
    std::optional<std::string> value;
    bool mayImprove = false;
    bool operator==(const Resolution&) const = default;
};

// Answers kept for the life of the process, behind a lock held only while the map is read or written.
struct PathCache {
    using Entry = Resolution;
    std::mutex lock;
    std::map<std::string, Entry> entries;
};
PathCache& executableCache();
PathCache& bundleCache();

// path, bundle, binary, fallback and command, absent ones as empty text, joined with U+0001.
std::string cacheKey(const AppDefinition& definition);

// The executable a definition stands for: its command through the login PATH; else its path; else the app
// with its bundle identifier (the slower search only when `search` is on); else its fallback.
Resolution executable(const AppDefinition& definition, bool search, const std::string& home);
// `executable` through `executableCache`; a tentative answer never replaces a stored one.
std::optional<std::string> cachedExecutable(const AppDefinition& definition, bool search, const std::string& home);
// The ".app" folder of a definition, without testing that anything exists in it.
Resolution appBundle(const AppDefinition& definition, bool search);
// `appBundle` through `bundleCache`.
std::optional<std::string> cachedAppBundle(const AppDefinition& definition, bool search);
// Empties both caches, one after the other.
void resetCaches();

// "Contents/MacOS/<CFBundleExecutable>" of an app folder when it is an executable file.
std::optional<std::string> bundleExecutable(const std::string& ofAppAt);
// The slower, wider search for an app folder with this bundle identifier.
std::optional<std::string> spotlightAppPath(const std::string& bundleID);
// The path itself when it ends with ".app", else the text before the first ".app/" plus ".app".
std::optional<std::string> appFolder(const std::string& of);
// The mode and definition for an app picked from disk; nothing when it is no bundle or has no executable.
std::optional<std::pair<std::string, AppDefinition>> definition(const std::string& forAppAt);
// A name as a mode: lower case, every run of characters other than letters and numbers one "-", none at
// the ends; "app" when nothing is left.
std::string modeSlug(const std::string& name);

// --- Inspection and data places --------------------------------------------------------------------------

struct Entitlements {
    bool appSandbox = false;
    std::vector<std::string> applicationGroups;
    bool operator==(const Entitlements&) const = default;
};

// The entitlements the app (the path's app folder, or the path itself) declares; none when it declares none.
Entitlements entitlements(const std::string& ofAppAt);
// Entitlements from a property list, else from the text forms the signing tool prints.
Entitlements parseEntitlements(const std::string& text);
bool sandboxFlag(const std::string& inText);
std::vector<std::string> applicationGroups(const std::string& inText);
// Whether the app at the path is built on Electron.
bool isElectronApp(const std::string& at);

// The eight places under ~/Library named after a bundle identifier, existing or not.
std::vector<std::string> libraryPaths(const std::string& bundleID, const std::string& home);
// ~/Library/Group Containers/<group> for every usable group identifier.
std::vector<std::string> groupContainers(const std::vector<std::string>& groups, const std::string& home);
// The names an app's support folder may carry: its bundle name, bundle display name, folder name, then the
// given display name; trimmed, without unusable names and repeats.
std::vector<std::string> bundleNames(const std::optional<std::string>& ofAppAt,
                                     const std::optional<std::string>& displayName);
// The Application Support folders for these names, matched ignoring case; the first name always yields one.
std::vector<std::string> applicationSupportFolders(const std::vector<std::string>& named, const std::string& home);
// Every data place of a definition, in order and without repeats.
std::vector<std::string> dataPaths(const std::optional<AppDefinition>& forDefinition, const std::string& home);

// --- Application references ------------------------------------------------------------------------------

// A picked app as its bundle identifier, or its path when it has none.
std::string applicationReference(const std::string& forAppAt);
// The app a reference names ("/..." is a path, anything else a bundle identifier), when it is there.
std::optional<std::string> applicationURL(const std::string& reference);
// The name of the app a reference names, for messages.
std::string applicationName(const std::string& reference);

// --- Command line tools ----------------------------------------------------------------------------------

// A typed command as a mode and a definition: the catalogued tool when its command equals the typed name,
// otherwise an ad-hoc definition. Nothing when the command is empty or not found in the login PATH.
std::optional<std::pair<std::string, AppDefinition>> tool(const std::string& forCommand, const std::string& home);
// The paths below the home folder that the arguments, then the environment values (by name), name; in order of
// first appearance, links resolved. A path reached through a symbolic link below the home folder is left out.
std::vector<std::string> argumentPaths(const std::vector<std::string>& in,
                                       const std::map<std::string, std::string>& env, const std::string& home);

}  // namespace qv::AppCatalog
