#include "imaging/IconCache.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qv::IconCache {

namespace {

// A drop shadow as the icon's design gives it: offsets and blur in image pixels with y pointing up, so they
// do not turn with the sash.
struct Shadow {
    double dx;
    double dy;
    double blur;
    QColor color;
};

QPainterPath rectangle(double x, double y, double width, double height, double radius = 0) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (radius > 0)
        path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    else
        path.addRect(QRectF(x, y, width, height));
    return path;
}

// One pass of a box blur of the given radius along rows (or columns) over every channel of a premultiplied
// image, with transparent pixels beyond the edges.
void boxBlurPass(QImage& image, int radius, bool alongRows) {
    const int width = image.width();
    const int height = image.height();
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    const int window = 2 * radius + 1;
    std::vector<QRgb> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> QRgb& {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(alongRows ? line : i));
            return row[alongRows ? i : line];
        };
        for (int i = 0; i < length; ++i) source[static_cast<size_t>(i)] = at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb p = source[static_cast<size_t>(i)];
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

// Three box passes each way come close to a Gaussian blur of the given standard deviation.
void blur(QImage& image, double sigma) {
    const int radius = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (radius <= 0) return;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, radius, true);
        boxBlurPass(image, radius, false);
    }
}

// Fills a shape with its shadow beneath it.
void fillWithShadow(QPainter& painter, const QPainterPath& shape, const QColor& fill, const Shadow& shadow) {
    const QPaintDevice* device = painter.device();
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) {
        layer.fill(Qt::transparent);
        QPainter shadowPainter(&layer);
        shadowPainter.setRenderHint(QPainter::Antialiasing);
        shadowPainter.setTransform(painter.transform() * QTransform::fromTranslate(shadow.dx, -shadow.dy));
        shadowPainter.fillPath(shape, shadow.color);
        shadowPainter.end();
        // A blur value reads as twice the standard deviation of the spread.
        blur(layer, shadow.blur / 2);
        painter.save();
        painter.resetTransform();
        painter.drawImage(0, 0, layer);
        painter.restore();
    }
    painter.fillPath(shape, fill);
}

}  // namespace

QTransform sashTransform(int size) {
    const double s = size / 1024.0;
    const double angle = -std::numbers::pi / 4;
    const double origin = 0.69 * size;
    const double c = s * std::cos(angle);
    const double sn = s * std::sin(angle);
    // Sash units have y pointing up; image rows count down from the top.
    return QTransform(c, -sn, -sn, -c, origin, size - origin);
}

void drawBadge(QPainter& in, double scale) {
    in.save();
    in.setRenderHint(QPainter::Antialiasing);
    fillWithShadow(in, rectangle(-140, -84, 280, 168, 42), QColor::fromRgbF(0.92f, 0.94f, 0.96f, 1.0f),
                   Shadow{0, -8 * scale, 26 * scale, QColor::fromRgbF(0, 0, 0, 0.5f)});
    in.fillPath(rectangle(-108, -40, 20, 80, 10), QColor::fromRgbF(0.16f, 0.18f, 0.21f, 1.0f));
    in.fillPath(rectangle(-52, -44, 156, 88, 36), QColor::fromRgbF(0.86f, 0.16f, 0.11f, 1.0f));
    in.restore();
}

QImage launcherIcon(const QImage& from, int size) {
    if (from.isNull() || size <= 0) return {};
    const QImage bitmap = from.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return {};
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    QImage bands(size, size, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull() || bands.isNull()) return bitmap;
    canvas.fill(Qt::transparent);
    bands.fill(Qt::transparent);
    const double s = size / 1024.0;
    const QTransform sash = sashTransform(size);

    // The bands follow the icon's shape: drawn on a layer of their own, then cut to the icon's coverage.
    QPainter bandPainter(&bands);
    bandPainter.setRenderHint(QPainter::Antialiasing);
    bandPainter.setTransform(sash);
    fillWithShadow(bandPainter, rectangle(-900, -71, 1800, 142), QColor::fromRgbF(0.97f, 0.97f, 0.97f, 0.95f),
                   Shadow{0, -6 * s, 20 * s, QColor::fromRgbF(0, 0, 0, 0.45f)});
    bandPainter.fillPath(rectangle(-900, -60, 1800, 120), QColor::fromRgbF(0.11f, 0.13f, 0.16f, 1.0f));
    bandPainter.resetTransform();
    bandPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    bandPainter.drawImage(0, 0, bitmap);
    bandPainter.end();

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(0, 0, bitmap);
    painter.drawImage(0, 0, bands);
    painter.setTransform(sash);
    drawBadge(painter, s);
    painter.end();
    return canvas;
}

}  // namespace qv::IconCache
