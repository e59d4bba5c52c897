/*
 * Maps each tool to the path it is started from. An override set earlier in the process wins.
 * Otherwise the path is a fixed system path, or the sandbox helper found in the bundle or next to
 * the running executable. The overrides are shared between threads and guarded by one mutex.
 */
#include "platform/process/ToolPaths.h"

#include "platform/bundle/BundleInfo.h"

#include <unistd.h>

#include <map>
#include <mutex>

namespace qv::ToolPaths {
namespace {

std::mutex overridesMutex;
std::map<Tool, std::string>& overrides() {
    // A static inside a function is built on first use, so the map exists whenever it is called,
    // whatever the order of static initialization.
    static std::map<Tool, std::string> paths;
    return paths;
}

std::string runningExecutableFolder() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    // The folder of the running executable: "/opt/qv/app" gives "/opt/qv", "/app" gives "/", and a
    // failed readlink gives ".".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string sandboxHelper() {
    const std::string& bundle = BundleInfo::main().bundlePath;
    if (!bundle.empty()) return bundle + "/Contents/Helpers/qv-sandbox-exec";
    return runningExecutableFolder() + "/qv-sandbox-exec";
}

}  // namespace

std::string path(Tool tool) {
    {
        // The lock covers only the lookup, so sandboxHelper and the switch below run without
        // holding it.
        std::lock_guard lock(overridesMutex);
        const auto found = overrides().find(tool);
        if (found != overrides().end()) return found->second;
    }
    switch (tool) {
        case Tool::sandboxExec:
            return sandboxHelper();
        case Tool::alert:
            return "/usr/bin/zenity";
    }
    return {};
}

void override(Tool tool, std::optional<std::string> path) {
    std::lock_guard lock(overridesMutex);
    if (path) {
        overrides()[tool] = std::move(*path);
    } else {
        overrides().erase(tool);
    }
}

}  // namespace qv::ToolPaths
