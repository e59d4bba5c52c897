#include "imaging/IconCache.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv {
namespace {

// Where the drawn icons are left for a person to look at.
std::string outputFolder() {
    const std::string folder = std::string(QV_BUILD_DIR) + "/test-output";
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

// An opaque green strip across the top of the icon; the rest has no pixels.
QImage topStrip(int size, int height) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < size; ++x) image.setPixel(x, y, qRgba(40, 160, 60, 255));
    return image;
}

void expectColour(const QImage& image, QPoint at, int red, int green, int blue, int alpha) {
    SCOPED_TRACE(testing::Message() << "pixel " << at.x() << "," << at.y());
    const QRgb pixel = image.convertToFormat(QImage::Format_ARGB32).pixel(at);
    EXPECT_NEAR(qRed(pixel), red, 3);
    EXPECT_NEAR(qGreen(pixel), green, 3);
    EXPECT_NEAR(qBlue(pixel), blue, 3);
    EXPECT_NEAR(qAlpha(pixel), alpha, 3);
}

// A point on the sash's centre line, `units` along it from the centre, in image pixels.
QPoint alongSash(double units) {
    const QPointF point = IconCache::sashTransform(1024).map(QPointF(units, 0));
    return point.toPoint();
}

TEST(LauncherIconTest, SashSitsAtItsCentreTurnedTowardsTheBottomRight) {
    const QTransform sash = IconCache::sashTransform(1024);
    // 706.56 from the bottom left is 1024 - 706.56 = 317.44 from the top.
    const QPointF centre = sash.map(QPointF(0, 0));
    EXPECT_NEAR(centre.x(), 706.56, 1e-9);
    EXPECT_NEAR(centre.y(), 317.44, 1e-9);
    // Its x axis runs from the top left to the bottom right; its y axis points up and to the right.
    const QPointF along = sash.map(QPointF(100, 0)) - centre;
    EXPECT_NEAR(along.x(), 70.7107, 1e-3);
    EXPECT_NEAR(along.y(), 70.7107, 1e-3);
    const QPointF up = sash.map(QPointF(0, 100)) - centre;
    EXPECT_NEAR(up.x(), 70.7107, 1e-3);
    EXPECT_NEAR(up.y(), -70.7107, 1e-3);
    // At half size everything halves.
    const QPointF half = IconCache::sashTransform(512).map(QPointF(100, 0));
    EXPECT_NEAR(half.x(), 353.28 + 35.3553, 1e-3);
    EXPECT_NEAR(half.y(), 512 - 353.28 + 35.3553, 1e-3);
}

TEST(LauncherIconTest, BandsFollowTheIconWhileTheBadgeIsDrawnWhole) {
    // No application object is needed for drawing or encoding.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const QImage icon = IconCache::launcherIcon(topStrip(256, 50), 1024);
    ASSERT_EQ(icon.size(), QSize(1024, 1024));
    icon.save(QString::fromStdString(outputFolder() + "/launcher-icon-strip.png"));

    // Inside the strip, the inner band covers the icon.
    const QPoint bandInIcon = alongSash(-300);
    ASSERT_LT(bandInIcon.y(), 200);
    expectColour(icon, bandInIcon, 28, 33, 41, 255);
    // Beside the band the icon shows unchanged.
    expectColour(icon, QPoint(60, 60), 40, 160, 60, 255);
    // Where the icon has no pixels the band is cut away...
    const QPoint bandOutside = alongSash(300);
    ASSERT_GT(bandOutside.y(), 200);
    expectColour(icon, bandOutside, 0, 0, 0, 0);
    // ...while the badge stands there whole: its red block at the centre, its light chip around it.
    expectColour(icon, alongSash(0), 219, 41, 28, 255);
    expectColour(icon, IconCache::sashTransform(1024).map(QPointF(-125, 0)).toPoint(), 235, 240, 245, 255);
    expectColour(icon, alongSash(-98), 41, 46, 54, 255);
    // The chip's shadow falls below it (offset down, not turned with the sash).
    const QPoint belowChip = IconCache::sashTransform(1024).map(QPointF(0, -84)).toPoint() + QPoint(0, 10);
    const QRgb shadow = icon.convertToFormat(QImage::Format_ARGB32).pixel(belowChip);
    EXPECT_GT(qAlpha(shadow), 20);
    EXPECT_LT(qRed(shadow), 40);
}

TEST(LauncherIconTest, FullIconKeepsItsSizeAndEmptyInputGivesNothing) {
    QImage opaque(300, 300, QImage::Format_ARGB32);
    opaque.fill(qRgba(30, 90, 200, 255));
    const QImage icon = IconCache::launcherIcon(opaque, 512);
    EXPECT_EQ(icon.size(), QSize(512, 512));
    icon.save(QString::fromStdString(outputFolder() + "/launcher-icon-512.png"));
    // The outer band's light edge shows between the icon and the inner band.
    const QPointF edge = IconCache::sashTransform(512).map(QPointF(-300, 65.5));
    const QRgb pixel = icon.convertToFormat(QImage::Format_ARGB32).pixel(edge.toPoint());
    EXPECT_GT(qRed(pixel), 200);
    EXPECT_TRUE(IconCache::launcherIcon(QImage(), 1024).isNull());
}

}  // namespace
}  // namespace qv
