/*
 * Picks the image to show for an app bundle, a desktop entry, a terminal or any path. Most cases
 * become an icon-theme name looked up through IconTheme::find with the caller's home. The
 * exception is a bundle, which first tries the icon file its Info.plist names. file sends folders
 * ending in ".app" to appBundle and other folders to the folder icon. Other paths go through their
 * MIME type's icon names before a plain-text icon.
 */
#include "imaging/WorkspaceIcons.h"

#include "core/files/FileKit.h"
#include "imaging/IconCache.h"
#include "imaging/IconTheme.h"
#include "platform/apps/DesktopEntry.h"
#include "platform/bundle/PropertyList.h"

#include <QFile>
#include <QMimeDatabase>
#include <QString>

#include <sys/stat.h>

namespace qv::WorkspaceIcons {

namespace {

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Reads the whole file. Data that starts with "icns" goes to IconCache for its largest image, and
// anything else is left to Qt's format detection. An unreadable or undecodable file gives a null
// image, which callers take as the cue to try the next candidate.
QImage iconFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("icns")) return IconCache::largestICNSImage(bytes);
    return QImage::fromData(bytes);
}

}  // namespace

QImage appBundle(const std::string& bundlePath, const std::string& home) {
    const auto plist = PropertyList::readFile(FileKit::join({bundlePath, "Contents", "Info.plist"}));
    const auto named = plist ? plist->stringFor("CFBundleIconFile") : std::nullopt;
    // A name that is empty or contains "/" is not used, and the lookup drops straight to the
    // generic program icon.
    if (named && !named->empty() && named->find('/') == std::string::npos) {
        const std::string base = FileKit::join({bundlePath, "Contents", "Resources", *named});
        // For "AppIcon" the tries are Resources/AppIcon, then AppIcon.icns, then AppIcon.png; the
        // first that decodes wins.
        for (const std::string& candidate : {base, base + ".icns", base + ".png"}) {
            QImage image = iconFile(candidate);
            if (!image.isNull()) return image;
        }
    }
    return IconTheme::find("application-x-executable", home);
}

std::string desktopEntryIconName(const std::string& desktopFile) {
    const auto values = DesktopEntry::mainGroup(desktopFile);
    if (!values) return {};
    const auto icon = values->find("Icon");
    return icon == values->end() ? std::string() : icon->second;
}

QImage desktopEntry(const std::string& desktopFile, const std::string& home) {
    return IconTheme::find(desktopEntryIconName(desktopFile), home);
}

QImage terminal(const std::string& home) { return IconTheme::find("utilities-terminal", home); }

QImage file(const std::string& path, const std::string& home) {
    if (isFolder(path)) {
        if (path.ends_with(".app")) return appBundle(path, home);
        return IconTheme::find("folder", home);
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    // The type's own icon name comes before its generic one, and a null image from the theme moves
    // on to the next name.
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        QImage image = IconTheme::find(name.toStdString(), home);
        if (!image.isNull()) return image;
    }
    return IconTheme::find("text-x-generic", home);
}

}  // namespace qv::WorkspaceIcons
