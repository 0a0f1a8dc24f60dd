/*
 * Builds Windows BMP and ICO files in memory from QImages and returns the bytes for the caller to
 * store. Both encoders append fields strictly in file order through the little-endian helpers, so
 * the sequence of calls is the file layout. Sizes and offsets are worked out before the pixels
 * they describe, so that arithmetic and the pixel loops must change together.
 */
#include "assets/windows_formats.h"

#include <QtEndian>
#include <cstdint>

namespace {

void Append16(QByteArray& out, std::uint16_t value) {
    const auto le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void Append32(QByteArray& out, std::uint32_t value) {
    const auto le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// Must equal the bytes AppendInfoHeader writes: nine 32-bit and two 16-bit fields. EncodeBmp24
// also derives its pixel offset from it.
constexpr std::uint32_t kInfoHeaderSize = 40;

// BITMAPINFOHEADER; `height` is doubled in an icon's entry, which holds the mask below the colours.
void AppendInfoHeader(QByteArray& out, int width, int height, int bitCount, std::uint32_t bytes) {
    Append32(out, kInfoHeaderSize);
    Append32(out, static_cast<std::uint32_t>(width));
    // A positive height means the rows are stored bottom-up, which is why the pixel loops count y
    // down.
    Append32(out, static_cast<std::uint32_t>(height));
    Append16(out, 1);  // planes
    Append16(out, static_cast<std::uint16_t>(bitCount));
    Append32(out, 0);  // BI_RGB
    Append32(out, bytes);
    Append32(out, 3780);  // 96 dpi, in pixels per metre
    Append32(out, 3780);
    Append32(out, 0);
    Append32(out, 0);
}

// Rounds up to a multiple of four, as DIB rows require: 497 pixels at 3 bytes make 1491, stored as
// 1492.
int Padded(int rowBytes) {
    return (rowBytes + 3) & ~3;
}

// The colours and the mask of one icon entry, as a DIB without its file header.
QByteArray IconEntry(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Only the width is read, so the image must be square.
    const int size = image.width();
    // One bit per pixel, then padded: 48 pixels need 6 bytes and take 8.
    const int maskRow = Padded((size + 7) / 8);
    const auto colourBytes = static_cast<std::uint32_t>(size * size * 4);
    const auto maskBytes = static_cast<std::uint32_t>(maskRow * size);
    QByteArray out;
    AppendInfoHeader(out, size, size * 2, 32, colourBytes + maskBytes);
    for (int y = size - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            Append32(out, line[x]);  // ARGB32 is B, G, R, A in memory on a little-endian host
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            if (qAlpha(line[x]) == 0) {
                // A set bit marks a fully transparent pixel, leftmost in the high bit: x = 10 sets
                // 0x20 in byte 1.
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(row);
    }
    return out;
}

}  // namespace

QByteArray EncodeBmp24(const QImage& Image) {
    const QImage image = Image.convertToFormat(QImage::Format_RGB888);
    const int width = image.width(), height = image.height();
    const int rowBytes = Padded(width * 3);
    const auto pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    // The file header's 14 bytes are "BM" and three 32-bit fields, so pixels start at 54.
    constexpr std::uint32_t kOffset = 14 + kInfoHeaderSize;
    QByteArray out;
    out.append("BM");
    Append32(out, kOffset + pixelBytes);
    Append32(out, 0);
    Append32(out, kOffset);
    AppendInfoHeader(out, width, height, 24, pixelBytes);
    for (int y = height - 1; y >= 0; --y) {
        const uchar* line = image.constScanLine(y);
        // Zero-filled, so the padding after the last pixel is already in place.
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<char>(line[x * 3 + 2]);  // blue
            row[x * 3 + 1] = static_cast<char>(line[x * 3 + 1]);
            row[x * 3 + 2] = static_cast<char>(line[x * 3]);  // red
        }
        out.append(row);
    }
    return out;
}

QByteArray EncodeIco(const QList<QImage>& Images) {
    QList<QByteArray> entries;
    for (const QImage& image : Images) {
        entries.append(IconEntry(image));
    }
    QByteArray out;
    Append16(out, 0);
    Append16(out, 1);  // an icon, not a cursor
    Append16(out, static_cast<std::uint16_t>(entries.size()));
    // Image data follows the 6-byte header and 16 bytes per directory entry: with two images the
    // first starts at 38.
    auto offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int size = Images[i].width();
        out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0');  // no palette
        out.append('\0');
        Append16(out, 1);   // planes
        Append16(out, 32);  // bits per pixel
        Append32(out, static_cast<std::uint32_t>(entries[i].size()));
        Append32(out, offset);
        offset += static_cast<std::uint32_t>(entries[i].size());
    }
    // Same order as the directory, or its offsets would point at the wrong image.
    for (const QByteArray& entry : entries) {
        out.append(entry);
    }
    return out;
}
