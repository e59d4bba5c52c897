#pragma once

#include <QImage>

#include <string>
#include <vector>

// Icons by name from the freedesktop icon themes: the bitmaps (PNG, XPM) that themes and apps install.
namespace qv::IconTheme {

// The folders that hold icon themes, in lookup order: ~/.icons, $XDG_DATA_HOME/icons (~/.local/share/icons),
// each of $XDG_DATA_DIRS with "icons" (/usr/local/share:/usr/share), then /usr/share/pixmaps.
std::vector<std::string> baseFolders(const std::string& home);

// The largest bitmap of an icon name: "hicolor" first (where apps install their icons), then the other themes
// by name, then the loose icons in the base folders. An absolute path is read as it is. An empty image when
// nothing is found.
QImage find(const std::string& name, const std::string& home);

}  // namespace qv::IconTheme
