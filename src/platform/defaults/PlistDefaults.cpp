/*
 * Maps each domain to one property-list file under home_, and reads or replaces that file whole
 * through PropertyList and FileIO::writeAtomically.
 */
#include "platform/defaults/PlistDefaults.h"

#include "platform/bundle/PropertyList.h"
#include "platform/files/FileIO.h"

#include <filesystem>
#include <system_error>

namespace qv {

namespace {

// Rejecting "/", "." and ".." keeps the file directly inside Preferences; a NUL byte would cut the
// path short when it is passed to the system.
bool namesAFile(const std::string& domain) {
    return !domain.empty() && domain != "." && domain != ".." && domain.find('/') == std::string::npos &&
           domain.find('\0') == std::string::npos;
}

}  // namespace

std::string PlistDefaults::fileFor(const std::string& domain) const {
    if (!namesAFile(domain)) return {};
    return home_ + "/Library/Preferences/" + domain + ".plist";
}

PlistValue::Dictionary PlistDefaults::load(const std::string& domain) const {
    const std::string file = fileFor(domain);
    if (file.empty()) return {};
    return PropertyList::readDictionary(file).value_or(PlistValue::Dictionary{});
}

bool PlistDefaults::store(const std::string& domain, const PlistValue::Dictionary& values) {
    const std::string file = fileFor(domain);
    if (file.empty()) return false;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code error;
    // writeAtomically needs the folder to exist; any error in making it fails the store before a
    // file is touched.
    std::filesystem::create_directories(folder, error);
    if (error) return false;

    try {
        FileIO::writeAtomically(file, PropertyList::toXml(values), FileIO::Access::ownerOnly);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace qv
