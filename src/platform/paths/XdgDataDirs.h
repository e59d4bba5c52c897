#pragma once

#include <string>
#include <vector>

// Where the freedesktop base-directory variables put shared data (desktop entries, icon themes).
namespace qv::XdgDataDirs {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string dataHome(const std::string& home);

// The absolute folders of $XDG_DATA_DIRS in order, or /usr/local/share and /usr/share when it is unset or
// empty. Relative entries are ignored.
std::vector<std::string> dataDirs();

}  // namespace qv::XdgDataDirs
