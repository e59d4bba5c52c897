#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace qv::test {

// Writes "<folder>/Contents/Info.plist" as an XML property list with the given text keys.
inline void writeInfoPlist(const std::string& folder, const std::map<std::string, std::string>& keys) {
    std::filesystem::create_directories(folder + "/Contents");
    std::ofstream out(folder + "/Contents/Info.plist");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : keys) out << "  <key>" << key << "</key><string>" << value << "</string>\n";
    out << "</dict>\n</plist>\n";
}

// Writes an executable file (a shell script) at `path`, creating its folders.
inline void writeExecutable(const std::string& path, const std::string& body = "#!/bin/sh\nexit 0\n") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

// A bundle folder "<parent>/<name>.app" with an identifier and an executable "Contents/MacOS/<executable>";
// an empty identifier is left out of the Info.plist. Returns the bundle path.
inline std::string makeAppBundle(const std::string& parent, const std::string& name, const std::string& identifier,
                                 const std::string& executable = "main") {
    const std::string bundle = parent + "/" + name + ".app";
    std::map<std::string, std::string> keys{{"CFBundleExecutable", executable}, {"CFBundleName", name}};
    if (!identifier.empty()) keys["CFBundleIdentifier"] = identifier;
    writeInfoPlist(bundle, keys);
    writeExecutable(bundle + "/Contents/MacOS/" + executable);
    return bundle;
}

}  // namespace qv::test
