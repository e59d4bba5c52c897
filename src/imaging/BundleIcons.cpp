/*
 * Builds the .icns bytes of a launcher bundle from a mode's app icon, falling back to the
 * terminal's icon for command modes, and registers that maker with LauncherBundle as a function
 * returning a string.
 */
#include "imaging/BundleIcons.h"

#include "core/catalog/AppCatalog.h"
#include "core/files/FileKit.h"
#include "core/store/LauncherBundle.h"
#include "imaging/IconCache.h"
#include "imaging/WorkspaceIcons.h"

namespace qv::BundleIcons {

std::optional<QByteArray> icns(const LauncherConfig& config, const AppTable& apps) {
    // The slow app search is allowed here, unlike for the views' cached icons.
    QImage image = IconCache::appIcon(config.mode, apps, true);
    if (image.isNull() && AppCatalog::isCommandMode(config.mode, apps))
        image = WorkspaceIcons::terminal(FileKit::home());
    if (image.isNull()) return std::nullopt;
    const QImage bitmap = IconCache::launcherIcon(image, 1024);
    if (bitmap.isNull()) return std::nullopt;
    return IconCache::icnsData(bitmap);
}

void install() {
    LauncherBundle::setIconMaker([](const LauncherConfig& config, const AppTable& apps) -> std::optional<std::string> {
        const auto data = icns(config, apps);
        if (!data) return std::nullopt;
        // The bytes are handed over as the std::string that the maker must return.
        return data->toStdString();
    });
}

}  // namespace qv::BundleIcons
