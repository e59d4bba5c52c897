#include "core/store/LauncherBundle.h"

#include "core/dock/DockItems.h"
#include "core/files/FileKit.h"
#include "core/store/LauncherError.h"
#include "platform/alert/AlertDialog.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/bundle/PropertyList.h"
#include "platform/defaults/PlistDefaults.h"
#include "platform/files/FileIO.h"
#include "platform/process/ToolPaths.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace qv::LauncherBundle {

namespace fs = std::filesystem;

namespace {

constexpr const char* defaultAppIdentifier = "de.marlowen.workshop.qv";

std::mutex iconMakerMutex;
IconMaker installedIconMaker;

std::string infoPlistPath(const std::string& bundle) { return FileKit::join({bundle, "Contents", "Info.plist"}); }
std::string scriptPath(const std::string& bundle) { return FileKit::join({bundle, "Contents", "MacOS", "launch"}); }

bool existsOnDisk(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Two paths name the same file (also when spelled differently).
bool sameItem(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category(), "could not write " + path);
}

void writeScript(const std::string& bundle, const std::string& id) {
    const std::string text = launchScript(id);
    const std::string path = scriptPath(bundle);
    FileIO::writeAtomically(path, text);
    if (::chmod(path.c_str(), 0755) != 0)
        throw std::system_error(errno, std::generic_category(), "could not make " + path + " executable");
}

// The Info.plist of a bundle as a dictionary; nothing when it cannot be read or holds none.
std::optional<PlistValue::Dictionary> readInfo(const std::string& bundle) {
    return PropertyList::readDictionary(infoPlistPath(bundle));
}

// A text inside double quotes of the shell, standing for itself.
std::string doubleQuoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A text inside single quotes of the shell, standing for itself.
std::string singleQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> candidates() {
    const BundleInfo& app = BundleInfo::main();
    std::vector<std::string> list{doubleQuoted(app.bundlePath + "/Contents/MacOS/" + appExecutableName())};
    if (!app.isDebugIdentity()) {
        for (const char* fixed :
             {"\"/Applications/QV.app/Contents/MacOS/QV\"", "\"/Applications/qv.app/Contents/MacOS/qv\"",
              "\"$HOME/Applications/QV.app/Contents/MacOS/QV\"", "\"$HOME/Applications/qv.app/Contents/MacOS/qv\""})
            list.emplace_back(fixed);
    }
    return list;
}

// The lines that look for the app by its bundle identifier once no fixed place holds it.
std::string identifierSearch(const ScriptTools& tools, const std::string& identifier) {
    if (tools.kind == ScriptTools::Kind::macOS) {
        return "  app=\"$(/usr/bin/mdfind \"kMDItemCFBundleIdentifier == '" + identifier +
               "'\" 2>/dev/null | head -1)\"\n"
               "  if [ -n \"$app\" ]; then\n"
               "    exe=\"$(/usr/bin/defaults read \"$app/Contents/Info\" CFBundleExecutable 2>/dev/null)\"\n"
               "    [ -n \"$exe\" ] && [ -x \"$app/Contents/MacOS/$exe\" ] && { printf %s "
               "\"$app/Contents/MacOS/$exe\"; return 0; }\n"
               "  fi\n";
    }
    // The application folders and one level below them; the identifier and executable name are the values
    // that follow their keys in the app's XML Info.plist.
    const std::string value =
        "s/^[[:space:]]*<string>\\(.*\\)<\\/string>[[:space:]]*$/\\1/p;q;}' \"$app/Contents/Info.plist\" "
        "2>/dev/null)\"\n";
    return "  for app in /Applications/*.app /Applications/*/*.app \"$HOME\"/Applications/*.app "
           "\"$HOME\"/Applications/*/*.app\n"
           "  do\n"
           "    id=\"$(sed -n '/<key>CFBundleIdentifier<\\/key>/{n;" +
           value + "    [ \"$id\" = " + singleQuoted(identifier) +
           " ] || continue\n"
           "    exe=\"$(sed -n '/<key>CFBundleExecutable<\\/key>/{n;" +
           value +
           "    [ -n \"$exe\" ] && [ -x \"$app/Contents/MacOS/$exe\" ] && { printf %s "
           "\"$app/Contents/MacOS/$exe\"; return 0; }\n"
           "  done\n";
}

std::string alertLines(const ScriptTools& tools) {
    if (tools.kind == ScriptTools::Kind::macOS) {
        return "  /usr/bin/osascript -e 'display alert \"QV\" message \"QV.app was not found. Reinstall it, then open "
               "the launcher again.\" as critical buttons {\"OK\"} default button \"OK\"' >/dev/null 2>&1\n";
    }
    std::string command;
    for (const auto& word : tools.alert) command += (command.empty() ? "" : " ") + singleQuoted(word);
    // Without a window system there is nobody to show the alert to; the exit status still tells.
    return "  if [ -n \"${DISPLAY:-}${WAYLAND_DISPLAY:-}\" ]; then\n    " + command + " >/dev/null 2>&1\n  fi\n";
}

}  // namespace

std::string bundleIdentifierPrefix() {
    return BundleInfo::main().isDebugIdentity() ? "de.marlowen.qv.debug.launcher." : "de.marlowen.qv.launcher.";
}

bool isUsableID(const std::string& id) {
    if (id.empty()) return false;
    for (const char c : id) {
        const bool usable = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '_' || c == '-';
        if (!usable) return false;
    }
    return true;
}

bool isUsableName(const std::string& name) {
    return name != "." && name != ".." && name.find('/') == std::string::npos && name.find(':') == std::string::npos;
}

std::string architecturePriority() {
    struct utsname machine {};
    if (::uname(&machine) == 0 && std::string_view(machine.machine) == "aarch64") return "arm64";
    return "x86_64";
}

ScriptTools ScriptTools::macOS() { return {Kind::macOS, {}}; }

ScriptTools ScriptTools::linux() {
    std::vector<std::string> alert{ToolPaths::path(ToolPaths::Tool::alert)};
    for (auto& word : AlertDialog::arguments("QV", "QV.app was not found. Reinstall it, then open the launcher again.",
                                             "critical", {"OK"}))
        alert.push_back(std::move(word));
    return {Kind::linux, std::move(alert)};
}

ScriptTools ScriptTools::current() { return linux(); }

std::string launchScript(const std::string& id, const ScriptTools& tools) {
    if (!isUsableID(id)) throw LauncherError::unknownLauncher(id);
    const std::string& ownIdentifier = BundleInfo::main().identifier;
    const std::string identifier = ownIdentifier.empty() ? defaultAppIdentifier : ownIdentifier;

    std::string script =
        "#!/bin/sh\n"
        "# Generated by QV.app - do not edit by hand, use QV.app to change settings.\n"
        "# The settings live in ~/.qv/launchers/" +
        id +
        ".\n"
        "set -u\n"
        "\n"
        "find_qv() {\n"
        "  for candidate in \\\n";
    const auto list = candidates();
    for (size_t i = 0; i < list.size(); ++i) {
        script += (i == 0 ? "    " : "        ") + list[i] + (i + 1 < list.size() ? " \\\n" : "\n");
    }
    script +=
        "  do\n"
        "    [ -x \"$candidate\" ] && { printf %s \"$candidate\"; return 0; }\n"
        "  done\n"
        "\n" +
        identifierSearch(tools, identifier) +
        "  return 1\n"
        "}\n"
        "\n"
        "QV=\"$(find_qv)\" || {\n" +
        alertLines(tools) +
        "  exit 1\n"
        "}\n"
        "\n"
        "exec \"$QV\" launch --id \"" +
        id + "\"\n";
    return script;
}

PlistValue::Dictionary bundleInfo(const std::string& id, const LauncherConfig& config) {
    return {
        {"QVLauncherID", id},
        {"CFBundleExecutable", "launch"},
        {"CFBundleIconFile", "Icon"},
        {"CFBundleIdentifier", bundleIdentifierPrefix() + id},
        {"CFBundleName", config.name},
        {"CFBundleDisplayName", config.name},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", "1.0"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"LSUIElement", true},
        {"LSMinimumSystemVersion", "14.0"},
        {"NSHighResolutionCapable", true},
        {"LSArchitecturePriority", PlistValue::Array{architecturePriority()}},
    };
}

void setIconMaker(IconMaker maker) {
    std::lock_guard lock(iconMakerMutex);
    installedIconMaker = std::move(maker);
}

void writeBundleIcon(const LauncherConfig& config, const std::string& bundle, const AppTable& apps) {
    IconMaker maker;
    {
        std::lock_guard lock(iconMakerMutex);
        maker = installedIconMaker;
    }
    if (!maker) return;
    const auto icns = maker(config, apps);
    if (!icns) return;
    try {
        writeWhole(FileKit::join({bundle, "Contents", "Resources", "Icon.icns"}), *icns);
    } catch (const std::system_error&) {
        // The icon is a nicety: the bundle works with the one it had.
    }
}

void writeBundle(const std::string& id, const LauncherConfig& config, const std::string& bundle, const AppTable& apps) {
    // No bundle is started for an id that cannot go into its script.
    if (!isUsableID(id)) throw LauncherError::unknownLauncher(id);
    fs::create_directories(FileKit::join({bundle, "Contents", "MacOS"}));
    fs::create_directories(FileKit::join({bundle, "Contents", "Resources"}));
    writeWhole(infoPlistPath(bundle), PropertyList::toXml(bundleInfo(id, config)));
    writeScript(bundle, id);
    writeBundleIcon(config, bundle, apps);
}

void registerBundle(const std::string& bundle) {
    std::error_code ignored;
    fs::last_write_time(bundle, fs::file_time_type::clock::now(), ignored);
}

std::string installBundle(const std::string& id, const LauncherConfig& config, const std::string& home,
                          const std::string& folder, const AppTable& apps) {
    if (!isUsableID(id)) throw LauncherError::unknownLauncher(id);
    if (!isUsableName(config.name)) throw LauncherError::nameInvalid();
    fs::create_directories(folder);

    const auto bundles = Launcher::bundleURLs(home);
    const auto found = bundles.find(id);
    const std::optional<std::string> existing =
        found == bundles.end() ? std::nullopt : std::optional<std::string>(found->second);

    std::string chosen;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? config.name : config.name + " " + std::to_string(n);
        const std::string candidate = FileKit::join({folder, name + ".app"});
        if ((existing && sameItem(*existing, candidate)) || !existsOnDisk(candidate) ||
            Launcher::launcherID(candidate) == id) {
            chosen = candidate;
            break;
        }
    }

    writeBundle(id, config, chosen, apps);

    if (existing && !sameItem(*existing, chosen)) {
        std::error_code ignored;
        fs::remove_all(*existing, ignored);
        PlistDefaults defaults(home);
        const auto repointed = DockItems::replacingPath(*existing, chosen, DockItems::tiles(defaults, false), false);
        if (repointed) {
            try {
                DockItems::write(defaults, *repointed, false);
                DockItems::restartDock();
            } catch (const DockItems::DockError&) {
                // The tile keeps its old path; the Dock shows it as missing until the user adds it again.
            }
        }
    }

    registerBundle(chosen);
    return chosen;
}

void rewriteBundle(const std::string& bundle, const std::string& id, bool registerIt) {
    auto info = readInfo(bundle);
    if (!info) throw LauncherError::occupiedByForeignBundle(fs::path(bundle).filename().string());
    if (!isUsableID(id)) throw LauncherError::unknownLauncher(id);
    (*info)["QVLauncherID"] = id;
    writeWhole(infoPlistPath(bundle), PropertyList::toXml(*info));
    writeScript(bundle, id);
    if (registerIt) registerBundle(bundle);
}

int addArchitecturePriority(const std::vector<Launcher>& to, bool registerIt) {
    int changed = 0;
    for (const auto& launcher : to) {
        if (!launcher.bundleURL) continue;
        auto info = readInfo(*launcher.bundleURL);
        if (!info || info->contains("LSArchitecturePriority")) continue;
        (*info)["LSArchitecturePriority"] = PlistValue::Array{architecturePriority()};
        try {
            writeWhole(infoPlistPath(*launcher.bundleURL), PropertyList::toXml(*info));
        } catch (const std::system_error&) {
            continue;
        }
        if (registerIt) registerBundle(*launcher.bundleURL);
        ++changed;
    }
    return changed;
}

}  // namespace qv::LauncherBundle
