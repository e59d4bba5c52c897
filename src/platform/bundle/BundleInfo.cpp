/*
 * Finds and reads the running app's bundle identity. main reads, once, the bundle around
 * /proc/self/exe and returns it unless a test override is set. read fills the fields from
 * Info.plist, and bundleContaining walks up a path to the nearest ".app" folder.
 */
#include "platform/bundle/BundleInfo.h"

#include "platform/bundle/PropertyList.h"

#include <filesystem>
#include <mutex>

namespace qv {

namespace {

std::mutex overrideMutex;
std::optional<BundleInfo> overridden;

BundleInfo readRunningBundle() {
    std::error_code error;
    // When the link cannot be read, or the executable sits in no bundle, main holds an all-empty
    // BundleInfo.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::string bundle = BundleInfo::bundleContaining(exe.string());
    if (bundle.empty()) return {};
    return BundleInfo::read(bundle);
}

}  // namespace

const BundleInfo& BundleInfo::main() {
    // The function-local static is built on the first call and reused; the override is checked on
    // every call.
    static const BundleInfo running = readRunningBundle();
    std::lock_guard lock(overrideMutex);
    return overridden ? *overridden : running;
}

void BundleInfo::override(std::optional<BundleInfo> info) {
    std::lock_guard lock(overrideMutex);
    overridden = std::move(info);
}

BundleInfo BundleInfo::read(const std::string& bundlePath) {
    BundleInfo info;
    info.bundlePath = bundlePath;
    const auto plist = PropertyList::readFile(bundlePath + "/Contents/Info.plist");
    if (!plist || !plist->isDictionary()) return info;
    const auto text = [&](const char* key) { return plist->stringFor(key).value_or(""); };
    info.identifier = text("CFBundleIdentifier");
    info.shortVersion = text("CFBundleShortVersionString");
    info.buildVersion = text("CFBundleVersion");
    info.displayName = text("CFBundleDisplayName");
    info.name = text("CFBundleName");
    info.executableName = text("CFBundleExecutable");
    return info;
}

std::string BundleInfo::bundleContaining(const std::string& executablePath) {
    // The path itself is tested first, then each parent, so the innermost ".app" wins:
    // /a/Outer.app/Contents/Inner.app/bin/x gives /a/Outer.app/Contents/Inner.app. The loop stops
    // at the root.
    for (std::filesystem::path p = executablePath; p.has_parent_path() && p != p.root_path(); p = p.parent_path()) {
        if (p.extension() == ".app") return p.string();
    }
    return {};
}

bool BundleInfo::isDebugIdentity() const { return identifier.ends_with(".debug"); }

std::string appExecutableName() {
    const std::string name = std::filesystem::path(BundleInfo::main().executableName).filename().string();
    // filename drops any folders that CFBundleExecutable holds, so "bin/qv-app" gives "qv-app".
    return name.empty() ? "qv" : name;
}

}  // namespace qv
