/*
 * Writes and reads the .icns container: chunks of a four-character type, a big-endian length that
 * counts its own eight-byte header, and a body. icnsData encodes one PNG for each entry of the
 * fixed table and wraps them all in an outer "icns" chunk. largestICNSImage walks the chunks of
 * such a file and decodes the PNG bodies.
 */
#include "imaging/IconCache.h"

#include <QBuffer>

#include <cstdint>
#include <cstring>

namespace qv::IconCache {

namespace {

constexpr int headerLength = 8;

void appendBigEndian(std::uint32_t value, QByteArray& to) {
    for (int shift = 24; shift >= 0; shift -= 8) to.append(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t readBigEndian(const QByteArray& data, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

std::optional<QByteArray> png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}

}  // namespace

const std::vector<IcnsElement>& icnsElements() {
    static const std::vector<IcnsElement> elements{
        {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
        {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
    };
    return elements;
}

void appendICNSChunk(const char* type, const QByteArray& data, QByteArray& to) {
    to.append(type, 4);
    // Example: a 100-byte PNG gives a 108-byte chunk whose length field reads 108.
    appendBigEndian(static_cast<std::uint32_t>(data.size() + headerLength), to);
    to.append(data);
}

std::optional<QByteArray> icnsData(const QImage& from) {
    if (from.isNull()) return std::nullopt;
    QByteArray elements;
    for (const auto& element : icnsElements()) {
        // An image already at the element's size is used as it is, without a rescale.
        const bool fits = from.width() == element.pixels && from.height() == element.pixels;
        const QImage image =
            fits ? from : from.scaled(element.pixels, element.pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) return std::nullopt;
        const auto encoded = png(image);
        if (!encoded) return std::nullopt;
        appendICNSChunk(element.type, *encoded, elements);
    }
    QByteArray file;
    appendICNSChunk("icns", elements, file);
    return file;
}

QImage largestICNSImage(const QByteArray& data) {
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (data.size() < headerLength || std::memcmp(data.constData(), "icns", 4) != 0) return {};
    // The walk stops at the declared length or at the data's end, whichever comes first; the size
    // check above makes bytes 4 to 7 readable.
    const qsizetype end = std::min<qsizetype>(data.size(), readBigEndian(data, 4));
    QImage largest;
    for (qsizetype at = headerLength; at + headerLength <= end;) {
        const qsizetype length = readBigEndian(data, at + 4);
        // A length below eight would not move `at` past the header (a length of zero would loop
        // forever), and one beyond `end` would read past the chunks.
        if (length < headerLength || length > end - at) break;
        const QByteArray body = data.mid(at + headerLength, length - headerLength);
        if (body.startsWith(pngSignature)) {
            QImage image = QImage::fromData(body, "PNG");
            // Only a strictly wider image replaces `largest`, so among equal widths the first
            // chunk wins; `largest` starts empty, at width 0.
            if (!image.isNull() && image.width() > largest.width()) largest = std::move(image);
        }
        at += length;
    }
    return largest;
}

}  // namespace qv::IconCache
