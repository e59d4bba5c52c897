/*
 * Finds an icon's bitmap by name across freedesktop theme folders. find orders the themes as each
 * base's hicolor first, then the other theme folders of all bases sorted by folder name, then the
 * loose files in the bases. searchTheme scans one theme's two folder levels and keeps the largest
 * size folder that holds the name. The first theme whose best file loads is the answer, even when
 * a later theme holds a larger one.
 */
#include "imaging/IconTheme.h"

#include "core/files/FileKit.h"
#include "platform/paths/XdgDataDirs.h"

#include <QString>

#include <sys/stat.h>

#include <algorithm>

namespace qv::IconTheme {

namespace {

// Within one folder a .png is taken before a .xpm of the same name.
constexpr const char* extensions[] = {".png", ".xpm"};

bool isFile(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The pixel size a theme folder stands for: "48x48", "48x48@2" (96) or "48"; 0 for "scalable" and others.
int folderSize(const std::string& name) {
    int size = 0;
    size_t i = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && size < 100000) size = size * 10 + (name[i++] - '0');
    if (i == 0) return 0;
    // Example: "48x48@2" reads 48, then the scale 2 gives 96; a scale of 0 or a missing one counts
    // as 1.
    if (const auto at = name.find('@'); at != std::string::npos) size *= std::max(1, std::atoi(name.c_str() + at + 1));
    return size;
}

struct Candidate {
    std::string path;
    int size = -1;
};

// The best file for the name in one theme: its size folders hold context folders, or the other way round.
void searchTheme(const std::string& theme, const std::string& name, Candidate& best) {
    for (const auto& outer : FileKit::listDirectory(theme)) {
        if (!outer.isDirectory && !outer.isSymlink) continue;
        const std::string outerPath = FileKit::join({theme, outer.name});
        for (const auto& inner : FileKit::listDirectory(outerPath)) {
            if (!inner.isDirectory && !inner.isSymlink) continue;
            // The size folder may be either level, so the larger of the two names' sizes is used;
            // "scalable" gives 0, which is still above the starting -1.
            const int size = std::max(folderSize(outer.name), folderSize(inner.name));
            // Only a strictly larger size replaces the best, so among equal sizes the folder
            // listed first wins.
            if (size <= best.size) continue;
            for (const char* extension : extensions) {
                const std::string file = FileKit::join({outerPath, inner.name, name + extension});
                if (isFile(file)) {
                    best = {file, size};
                    break;
                }
            }
        }
    }
}

QImage load(const std::string& path) { return QImage(QString::fromStdString(path)); }

}  // namespace

std::vector<std::string> baseFolders(const std::string& home) {
    std::vector<std::string> folders{FileKit::join({home, ".icons"})};
    folders.push_back(FileKit::join({XdgDataDirs::dataHome(home), "icons"}));
    for (const std::string& folder : XdgDataDirs::dataDirs()) folders.push_back(FileKit::join({folder, "icons"}));
    folders.emplace_back("/usr/share/pixmaps");
    return folders;
}

QImage find(const std::string& name, const std::string& home) {
    if (name.empty()) return {};
    if (name.starts_with('/')) return isFile(name) ? load(name) : QImage();
    // A name is one file name, never a way into other folders.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return {};

    const auto bases = baseFolders(home);
    std::vector<std::string> themes;
    for (const auto& base : bases) {
        const std::string hicolor = FileKit::join({base, "hicolor"});
        themes.push_back(hicolor);
    }
    std::vector<std::string> others;
    for (const auto& base : bases) {
        for (const auto& entry : FileKit::listDirectory(base)) {
            if ((entry.isDirectory || entry.isSymlink) && entry.name != "hicolor")
                others.push_back(FileKit::join({base, entry.name}));
        }
    }
    // The stable sort by the last path part keeps same-named themes from different bases in base
    // order.
    std::ranges::stable_sort(others, {}, [](const std::string& path) { return path.substr(path.rfind('/') + 1); });
    themes.insert(themes.end(), others.begin(), others.end());

    for (const auto& theme : themes) {
        Candidate best;
        searchTheme(theme, name, best);
        if (!best.path.empty()) {
            QImage image = load(best.path);
            // If the best file does not load, the search moves on to the next theme, not to a
            // smaller file in this one.
            if (!image.isNull()) return image;
        }
    }
    for (const auto& base : bases) {
        for (const char* extension : extensions) {
            const std::string file = FileKit::join({base, name + extension});
            if (isFile(file)) {
                QImage image = load(file);
                if (!image.isNull()) return image;
            }
        }
    }
    return {};
}

}  // namespace qv::IconTheme
