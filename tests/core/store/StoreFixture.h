#pragma once

#include "core/store/IsoDate.h"
#include "core/store/Launcher.h"
#include "platform/bundle/PropertyList.h"
#include "support/TempHome.h"

#include <string>

namespace qv::test {

// A configuration with the required fields set.
inline LauncherConfig makeConfig(const std::string& name, const std::string& mode = "term") {
    LauncherConfig config;
    config.name = name;
    config.mode = mode;
    config.createdAt = *IsoDate::parse("2025-03-01T09:30:00Z");
    config.modifiedAt = config.createdAt;
    return config;
}

// Stores a launcher's settings file under the given id, as an earlier run would have left it.
inline void storeLauncher(const TempHome& home, const std::string& id, const LauncherConfig& config) {
    home.write(".qv/launchers/" + id + "/launcher.json", config.encode());
}

// A Dock bundle whose Info.plist carries the launcher id (or none).
inline std::string writeBundle(const TempHome& home, const std::string& relative,
                               const std::optional<std::string>& launcherID) {
    PlistValue::Dictionary info = {{"CFBundleIdentifier", "de.marlowen.qv.launcher.x"}};
    if (launcherID) info["QVLauncherID"] = *launcherID;
    home.write(relative + "/Contents/Info.plist", PropertyList::toXml(info));
    return home / relative;
}

}  // namespace qv::test
