#pragma once

#include "core/catalog/AppDefinition.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Icons of modes, apps and files for the views, and the icons of launcher bundles: the app's icon with the
// launcher sash and badge drawn over it, stored as an ".icns" file. Everything draws into QImage with the
// raster painter, so the command line can make icons without an application object.
namespace qv::IconCache {

// A cached answer: "mode:<mode>" or "path:<path>", at a point size.
struct Key {
    std::string source;
    double size = 0;
    auto operator<=>(const Key&) const = default;
};

// Answers of `icon(forMode)` and `icon(forPath)` for the life of the process, an empty image standing for
// "no icon". No lock: only the GUI thread asks.
std::map<Key, QImage>& cache();

// The icon of a mode's app at size x size, or an empty image when the app has none. Never runs the slow
// search; each mode and size is looked up once per process.
QImage icon(const std::string& forMode, const AppTable& apps, double size);
// The icon of a file or folder at size x size (a generic icon when it has none of its own).
QImage icon(const std::string& forPath, double size);
// The icon of a mode's app at full size; an empty image when there is none. "term" gives the terminal's icon.
// `search` allows the slow search for the app.
QImage appIcon(const std::string& forMode, const AppTable& apps, bool search);

// The launcher icon: the image at size x size pixels with the sash over it (following the icon's shape) and
// the badge on top. An empty image when the input is empty.
QImage launcherIcon(const QImage& from, int size);
// Where the sash sits: origin at (0.69 size, 0.69 size) from the bottom left, turned by -45 degrees, with
// size / 1024 pixels to the unit, as a transform from sash units to image pixels (top-left origin).
QTransform sashTransform(int size);
// Draws the badge in sash units; the painter's transform is `sashTransform`, `scale` is size / 1024.
void drawBadge(QPainter& in, double scale);

// One image of an ".icns" file: its type and its width and height in pixels.
struct IcnsElement {
    const char* type;
    int pixels;
};
const std::vector<IcnsElement>& icnsElements();
// An ".icns" file with every element of `icnsElements`, each a PNG made from the image; nothing when an
// image cannot be made or encoded.
std::optional<QByteArray> icnsData(const QImage& from);
// Appends one element: the four type characters, the data's length plus 8 (big-endian), the data.
void appendICNSChunk(const char* type, const QByteArray& data, QByteArray& to);
// The largest PNG image of an ".icns" file; an empty image when it holds none.
QImage largestICNSImage(const QByteArray& data);

}  // namespace qv::IconCache
