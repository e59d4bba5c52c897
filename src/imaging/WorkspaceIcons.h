#pragma once

#include <QImage>

#include <string>

// The icons the desktop shows for apps and files: an app bundle's own icon file, a desktop entry's theme
// icon, the icon theme's icons for folders and file types.
namespace qv::WorkspaceIcons {

// The icon of an app bundle: the file its Info.plist names ("CFBundleIconFile", ".icns" or ".png", in
// Contents/Resources), else the theme's generic program icon; empty when there is neither.
QImage appBundle(const std::string& bundlePath, const std::string& home);
// The theme icon (or icon file) that a desktop entry's "Icon" names; empty when there is none.
QImage desktopEntry(const std::string& desktopFile, const std::string& home);
// The icon of terminal apps.
QImage terminal(const std::string& home);
// The icon of a file or folder: an app bundle's own, else the theme's icon of its kind; empty when the theme
// has none.
QImage file(const std::string& path, const std::string& home);

// The "Icon" value of a desktop entry's main group; empty when it has none.
std::string desktopEntryIconName(const std::string& desktopFile);

}  // namespace qv::WorkspaceIcons
