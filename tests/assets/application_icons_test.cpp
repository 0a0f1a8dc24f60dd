// The icons as the desktop gets them: the tray's two pictures at 1x and 2x from the resources,
// and the application icon files that the build leaves for the desktop entry.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>

namespace {

// Judges the artwork by what its pixels and markup contain. CountPixels sorts a picture's pixels
// into one Counts, and the tray and PNG tests hold those tallies against fractions of the
// picture's area, so the limits scale with its size. The SVG test streams the XML instead and
// counts shapes. Coloured and white pixels are counted among the opaque ones, while partly
// transparent edge pixels land in no tally.
struct Counts {
    int transparent = 0;
    int opaque = 0;
    int coloured = 0;  // clearly saturated
    int white = 0;
};

// No pixel counts as both coloured and white: lightness above 240 needs the weakest channel above
// 225, which keeps the saturation at about 30 or less.
Counts CountPixels(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    Counts counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                ++counts.transparent;
            if (pixel.alpha() < 255)
                continue;
            ++counts.opaque;
            if (pixel.hsvSaturation() > 100)
                ++counts.coloured;
            if (pixel.lightness() > 240)
                ++counts.white;
        }
    }
    return counts;
}

TEST(TrayPictures, BothRatiosOfTheColouredAndTheGreyFigure) {
    struct Case {
        const char* path;
        int size;
        bool coloured;
    };
    for (const Case& c : {Case{":/artwork/tray_connected.png", 16, true},
                          Case{":/artwork/tray_connected@2x.png", 32, true},
                          Case{":/artwork/tray_idle.png", 16, false},
                          Case{":/artwork/tray_idle@2x.png", 32, false}}) {
        SCOPED_TRACE(c.path);
        const QImage image(c.path);
        // A null image ends the whole test here, so the cases after it do not run.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(c.size, c.size));
        EXPECT_TRUE(image.hasAlphaChannel());
        const Counts counts = CountPixels(image);
        const int area = c.size * c.size;
        EXPECT_GT(counts.transparent, 0) << "round, on the panel's own colour";
        // At 16 pixels the area is 256, which asks for more than 128 opaque and 12 white pixels;
        // at 32 it is 1024, for more than 512 and 51.
        EXPECT_GT(counts.opaque, area / 2);
        EXPECT_GT(counts.white, area / 20) << "the figure";
        if (c.coloured) {
            EXPECT_GT(counts.coloured, area / 4);
        } else {
            EXPECT_EQ(counts.coloured, 0) << "idle is grey";
        }
    }
}

TEST(ApplicationIcons, A48PixelPngWithAlpha) {
    const QImage image(APPLICATION_ICON_PNG);
    ASSERT_FALSE(image.isNull()) << APPLICATION_ICON_PNG;
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corners show the desktop";
    EXPECT_EQ(image.pixelColor(47, 47).alpha(), 0);
    const Counts counts = CountPixels(image);
    // More than 1152 of the 2304 pixels; as coloured pixels are opaque, this also proves the icon
    // more than half opaque.
    EXPECT_GT(counts.coloured, 48 * 48 / 2);
    EXPECT_GT(counts.white, 48 * 48 / 20) << "the figure";
    // The window's own icon is the same picture, built into the program.
    EXPECT_EQ(QImage(":/artwork/pod-manager.png").convertToFormat(image.format()), image);
}

TEST(ApplicationIcons, AnSvgOnTheSameGridWithTheFigure) {
    QFile file(APPLICATION_ICON_SVG);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << APPLICATION_ICON_SVG;
    QXmlStreamReader xml(&file);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QLatin1String("svg"));
    EXPECT_EQ(xml.namespaceUri(), QLatin1String("http://www.w3.org/2000/svg"));
    EXPECT_EQ(xml.attributes().value("viewBox"), QLatin1String("0 0 48 48"));
    EXPECT_EQ(xml.attributes().value("width"), QLatin1String("48"));
    int circles = 0, polylines = 0;
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and shows up in the
    // hasError() check below.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            // The comparison adds 0 or 1; shapes count at whatever depth they are nested.
            circles += xml.name() == QLatin1String("circle");
            polylines += xml.name() == QLatin1String("polyline");
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(circles, 1) << "the head";
    EXPECT_EQ(polylines, 4) << "body, arms and legs";
}

}  // namespace
