/*
 * Tests the ICNS encoding in IconCache: appendICNSChunk adds an element of a four-byte type, a
 * big-endian 32-bit length that counts the 8-byte header, and the data. icnsData turns an image
 * into a file with an "icns" header carrying the total length followed by ten PNG elements, and
 * largestICNSImage reads back the largest element it can decode. The tests walk the elements by
 * their lengths and check that damaged input gives a null image.
 */
#include "imaging/IconCache.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qv {
namespace {

// Reads four bytes at at as a big-endian number; the caller checks that at + 4 is within the data.
std::uint32_t bigEndianAt(const QByteArray& data, qsizetype at) {
    std::uint32_t value = 0;
    // The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the higher
    // bits.
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

// 64-pixel squares alternate opaque red and fully transparent, so both colour and alpha must
// survive encoding.
QImage checkerboard(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, ((x / 64 + y / 64) % 2) ? qRgba(200, 30, 30, 255) : qRgba(0, 0, 0, 0));
    return image;
}

TEST(IcnsFileTest, ChunkIsTypeLengthWithHeaderAndData) {
    QByteArray buffer("x");
    IconCache::appendICNSChunk("ic07", QByteArray("abc"), buffer);
    // Length 0x0b is 3 data bytes plus the 8-byte header; the explicit size 12 is needed because
    // the text holds NUL bytes.
    EXPECT_EQ(buffer, QByteArray("xic07\x00\x00\x00\x0b"
                                 "abc",
                                 12));
}

TEST(IcnsFileTest, FileHoldsTenPngElementsInOrderAndTheFullSizeOneUnchanged) {
    const QImage source = checkerboard(1024);
    const auto data = IconCache::icnsData(source);
    ASSERT_TRUE(data);
    ASSERT_GE(data->size(), 8);
    EXPECT_EQ(data->left(4), "icns");
    // The header's length field equals the size of the whole file.
    EXPECT_EQ(bigEndianAt(*data, 4), static_cast<std::uint32_t>(data->size()));

    // Types in file order with their pixel sizes; 32, 256 and 512 each appear under two types.
    const std::vector<std::pair<QByteArray, int>> expected = {
        {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
        {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
    qsizetype at = 8;
    for (const auto& [type, pixels] : expected) {
        SCOPED_TRACE(type.toStdString());
        ASSERT_LE(at + 8, data->size());
        EXPECT_EQ(data->mid(at, 4), type);
        // The length counts the 8-byte header, so the PNG body is length minus 8.
        const qsizetype length = bigEndianAt(*data, at + 4);
        ASSERT_GE(length, 8);
        const QByteArray body = data->mid(at + 8, length - 8);
        EXPECT_TRUE(body.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage decoded = QImage::fromData(body, "PNG");
        EXPECT_EQ(decoded.size(), QSize(pixels, pixels));
        if (pixels == 1024) {
            // The full-size element must equal the source pixel for pixel, so it is stored without
            // resampling.
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), source);
        }
        at += length;
    }
    // The elements must fill the file exactly, with no bytes left over.
    EXPECT_EQ(at, data->size());
}

TEST(IcnsFileTest, LargestPngIsReadBackAndDamagedFilesGiveNothing) {
    const auto data = IconCache::icnsData(checkerboard(1024));
    ASSERT_TRUE(data);
    EXPECT_EQ(IconCache::largestICNSImage(*data).size(), QSize(1024, 1024));

    // Cut inside the last element: the ones before it still read.
    EXPECT_EQ(IconCache::largestICNSImage(data->left(data->size() - 10)).size(), QSize(512, 512));
    QByteArray oversized = *data;
    // Byte 12 is the high byte of the first element's length; unlike truncation, this gives a null
    // image even though the PNG bytes are intact.
    oversized[8 + 4] = '\x7f';  // first element claims to run far past the end
    EXPECT_TRUE(IconCache::largestICNSImage(oversized).isNull());
    // A bare header with no length field gives nothing.
    EXPECT_TRUE(IconCache::largestICNSImage("icns").isNull());
    EXPECT_TRUE(IconCache::largestICNSImage("not an icon file").isNull());
    EXPECT_FALSE(IconCache::icnsData(QImage()));
}

}  // namespace
}  // namespace qv
