#include "platform/defaults/PlistDefaults.h"

#include "platform/bundle/PropertyList.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace qv {

namespace {

bool namesAFile(const std::string& domain) {
    return !domain.empty() && domain != "." && domain != ".." && domain.find('/') == std::string::npos &&
           domain.find('\0') == std::string::npos;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::string PlistDefaults::fileFor(const std::string& domain) const {
    if (!namesAFile(domain)) return {};
    return home_ + "/Library/Preferences/" + domain + ".plist";
}

PlistValue::Dictionary PlistDefaults::load(const std::string& domain) const {
    const std::string file = fileFor(domain);
    if (file.empty()) return {};
    const auto plist = PropertyList::readFile(file);
    if (!plist) return {};
    const auto value = plist->value();
    if (!value || !value->get<PlistValue::Dictionary>()) return {};
    return *value->get<PlistValue::Dictionary>();
}

bool PlistDefaults::store(const std::string& domain, const PlistValue::Dictionary& values) {
    const std::string file = fileFor(domain);
    if (file.empty()) return false;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;

    // Write a private temporary file next to the target, then rename it over the target, so readers see
    // the old or the new content and never a partial file.
    std::string temporary = (folder / ("." + domain + ".plist.XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, PropertyList::toXml(values)) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qv
