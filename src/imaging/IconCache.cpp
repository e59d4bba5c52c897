/*
 * Looks up icons for modes and file paths and keeps every answer in one process-wide map keyed by
 * source string and point size. Mode icons come from appIcon without the slow search and are
 * scaled once. Path icons come from the workspace icons, with a transparent square in place of a
 * missing one.
 */
#include "imaging/IconCache.h"

#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "imaging/WorkspaceIcons.h"
#include "platform/apps/AppRegistry.h"

#include <cmath>

namespace qv::IconCache {

namespace {

QImage sized(const QImage& image, double size) {
    // The point size is rounded up to whole pixels, at least 1: size 15.5 gives 16, and size 0
    // gives 1.
    const int pixels = std::max(1, static_cast<int>(std::ceil(size)));
    if (image.isNull()) return image;
    QImage copy = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // If scaling fails, the unscaled image is returned.
    return copy.isNull() ? image : copy;
}

}  // namespace

std::map<Key, QImage>& cache() {
    static std::map<Key, QImage> answers;
    return answers;
}

QImage icon(const std::string& forMode, const AppTable& apps, double size) {
    const Key key{"mode:" + forMode, size};
    // An empty image is cached too, so a mode without an icon is not looked up again at that size.
    if (const auto found = cache().find(key); found != cache().end()) return found->second;
    QImage image = sized(appIcon(forMode, apps, false), size);
    cache().emplace(key, image);
    return image;
}

QImage icon(const std::string& forPath, double size) {
    const Key key{"path:" + forPath, size};
    // Here a cached empty image is not taken as an answer and is looked up again; insert_or_assign
    // below then replaces it.
    if (const auto found = cache().find(key); found != cache().end() && !found->second.isNull()) return found->second;
    QImage image = sized(WorkspaceIcons::file(forPath, FileKit::home()), size);
    if (image.isNull()) {
        // No theme icon for this kind of file: a blank icon keeps the views' rows aligned.
        const int pixels = std::max(1, static_cast<int>(std::ceil(size)));
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    cache().insert_or_assign(key, image);
    return image;
}

QImage appIcon(const std::string& forMode, const AppTable& apps, bool search) {
    const std::string home = FileKit::home();
    if (forMode == "term") return WorkspaceIcons::terminal(home);
    const auto definition = apps.find(forMode);
    if (definition == apps.end()) return {};
    if (const auto bundle = AppCatalog::cachedAppBundle(definition->second, search))
        return WorkspaceIcons::appBundle(*bundle, home);
    // Apps installed the desktop's way have a desktop entry in place of a bundle.
    if (definition->second.bundle) {
        const auto installed = AppRegistry::shared(home)->lookup(*definition->second.bundle);
        if (installed && installed->kind == InstalledApp::Kind::desktopEntry)
            return WorkspaceIcons::desktopEntry(installed->path, home);
    }
    return {};
}

}  // namespace qv::IconCache
