/*
 * Creates a uniquely named temporary home folder, builds paths and files below it, and removes all
 * of it when the object goes.
 */
#include "support/TempHome.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdlib>
#include <unistd.h>

namespace qv::test {

namespace fs = std::filesystem;

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "qv-home-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolve /tmp links so that paths compare equal to what the code under test resolves.
    path_ = fs::canonical(pattern).string();
}

TempHome::~TempHome() {
    std::error_code ignored;
    // Owner permissions are added back to the home first so a test that took them away does not
    // keep remove_all out; errors are ignored.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempHome::operator/(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempHome::write(const std::string& relative, const std::string& content) const {
    const fs::path target = fs::path(path_) / relative;
    fs::create_directories(target.parent_path());
    // The temporary stream is closed before returning; write failures go unreported.
    std::ofstream(target, std::ios::binary) << content;
    return target.string();
}

std::string TempHome::mkdir(const std::string& relative) const {
    const fs::path target = fs::path(path_) / relative;
    fs::create_directories(target);
    return target.string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace qv::test
