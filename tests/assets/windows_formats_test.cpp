// The BMP and ICO files of the Windows resources, read back field by field and by Qt's readers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <cstdint>

#include "assets/windows_formats.h"

namespace {

std::uint32_t U32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}
std::uint16_t U16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
}

// Every pixel its own colour, so that a swapped channel or a row out of place shows.
QImage Distinct(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(10 * x + 1, 40 * y + 2, 7 * x + 5 * y + 3));
    return image;
}

TEST(WindowsFormats, BmpIs24BitBottomUpBgrWithPaddedRows) {
    const QImage image = Distinct(5, 3);  // 15 bytes a row: padded to 16
    const QByteArray bmp = EncodeBmp24(image);
    ASSERT_EQ(bmp.size(), 54 + 16 * 3);
    EXPECT_EQ(bmp.left(2), "BM");
    EXPECT_EQ(U32(bmp, 2), static_cast<std::uint32_t>(bmp.size()));
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 18), 5u);
    EXPECT_EQ(U32(bmp, 22), 3u);  // positive: the last row comes first
    EXPECT_EQ(U16(bmp, 28), 24);
    // The first stored pixel is (0, 2), blue first.
    const QRgb corner = image.pixel(0, 2);
    EXPECT_EQ(static_cast<unsigned char>(bmp[54]), qBlue(corner));
    EXPECT_EQ(static_cast<unsigned char>(bmp[55]), qGreen(corner));
    EXPECT_EQ(static_cast<unsigned char>(bmp[56]), qRed(corner));

    const QImage back = QImage::fromData(bmp, "BMP");
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back.pixel(x, y) & RGB_MASK, image.pixel(x, y) & RGB_MASK) << x << "," << y;
}

TEST(WindowsFormats, IcoHoldsEachSizeWithItsTransparency) {
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(qRgba(0x2e, 0x9d, 0x3a, 255));
    small.setPixel(0, 0, qRgba(0, 0, 0, 0));
    small.setPixel(15, 15, qRgba(0, 0, 0, 0));
    QImage large(32, 32, QImage::Format_ARGB32);
    large.fill(qRgba(0x8c, 0x8c, 0x8c, 255));
    QByteArray ico = EncodeIco({small, large});
    EXPECT_EQ(U16(ico, 2), 1);  // an icon
    ASSERT_EQ(U16(ico, 4), 2);
    // The AND mask of the 16-pixel entry, bottom-up, 4 bytes a row: (0, 0) is the last row's
    // first bit, (15, 15) the first row's last; the opaque pixel beside it is not masked.
    const int mask = static_cast<int>(U32(ico, 6 + 12)) + 40 + 16 * 16 * 4;
    EXPECT_EQ(static_cast<unsigned char>(ico[mask + 15 * 4]) & 0x80, 0x80);
    EXPECT_EQ(static_cast<unsigned char>(ico[mask + 1]), 0x01);

    QBuffer buffer(&ico);
    QImageReader reader(&buffer, "ICO");
    ASSERT_EQ(reader.imageCount(), 2);
    const QImage first = reader.read();
    ASSERT_EQ(first.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(first.pixel(15, 15)), 0);
    EXPECT_EQ(first.pixel(8, 3), qRgba(0x2e, 0x9d, 0x3a, 255));
    ASSERT_TRUE(reader.jumpToNextImage());
    const QImage second = reader.read();
    ASSERT_EQ(second.size(), QSize(32, 32));
    EXPECT_EQ(second.pixel(31, 0), qRgba(0x8c, 0x8c, 0x8c, 255));
}

}  // namespace
