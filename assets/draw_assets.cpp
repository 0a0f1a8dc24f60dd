// Draws the program's artwork into PNG files, so that the repository holds the recipe rather
// than binary pictures. Run by the build: draw_assets OUTPUT_FOLDER. With --windows it writes the
// same pictures as the Windows program's resources take them instead: 24-bit BMPs and ICOs.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/model_images.h"
#include "assets/windows_formats.h"

namespace {

constexpr QColor kBlack(0, 0, 0);            // transparent colour of the window shape
constexpr QColor kHeader(0x5b, 0x2a, 0x86);  // partner's band: purple
constexpr QColor kFooter(0xf2, 0xf0, 0xf5);  // light footer
constexpr QColor kBody(0xff, 0xff, 0xff);
constexpr QColor kRule(0xd0, 0xd0, 0xd0);
// The model pictures: shades of the band's purple, brushed metal, graphite and a pale LCD.
constexpr QColor kHeaderLight(0x8c, 0x5e, 0xbb);
constexpr QColor kHeaderDark(0x36, 0x15, 0x52);
constexpr QColor kMetal(0xee, 0xf0, 0xf3);
constexpr QColor kMetalDark(0x8a, 0x8f, 0x98);
constexpr QColor kGraphite(0x4a, 0x4b, 0x55);
constexpr QColor kGraphiteDark(0x1c, 0x1d, 0x23);
constexpr QColor kLcd(0xd6, 0xe2, 0xcc);
constexpr QColor kLcdDark(0xaa, 0xbe, 0xa2);
constexpr QColor kLcdInk(0x1f, 0x29, 0x24);
constexpr QColor kSuccess(0x2e, 0x9d, 0x3a);  // the connected tray icon's green
constexpr QColor kWarning(0xd3, 0x2f, 0x3a);
constexpr QColor kIdle(0x8c, 0x8c, 0x8c);  // the idle tray icon's grey

bool Save(const QImage& image, const QString& folder, const char* name) {
    QString path = folder + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw_assets: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool SaveBytes(const QByteArray& bytes, const QString& folder, const QString& name) {
    QString path = folder + "/" + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "draw_assets: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// Resource 9: a rounded rectangle on black corners, a coloured header band and a light footer.
QImage Background() {
    QImage image(497, 299, QImage::Format_RGB888);
    image.fill(kBlack);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.5, 0.5, 496, 298), 18, 18);
    painter.setClipPath(outline);
    painter.fillRect(0, 0, 497, 299, kBody);
    // The band's purple a little lighter at the top, with a sheen along its lower edge, so that
    // it reads as a surface rather than a flat fill.
    QLinearGradient band(0, 0, 0, 61);
    band.setColorAt(0, kHeaderLight);
    band.setColorAt(0.6, kHeader);
    band.setColorAt(1, kHeaderDark);
    painter.fillRect(0, 0, 497, 61, band);
    painter.fillRect(0, 60, 497, 1, kHeaderLight);
    painter.fillRect(0, 281, 497, 18, kFooter);
    painter.fillRect(0, 281, 497, 1, kRule);
    painter.setClipping(false);
    painter.setPen(QPen(kRule, 1));
    painter.drawPath(outline);
    return image;
}

// Resource 10: the middle band, white with thin grey rules.
QImage MiddleBand() {
    QImage image(497, 220, QImage::Format_RGB888);
    image.fill(kBody);
    QPainter painter(&image);
    painter.setPen(QPen(kRule, 1));
    painter.drawLine(12, 0, 484, 0);
    painter.drawLine(12, 219, 484, 219);
    return image;
}

// The running figure on a 16 by 16 grid: the tray icons, the application icon and the emblem on
// the devices. One description feeds both the painter and the SVG writer, so the scalable icon
// is the same drawing as the pictures.
struct FigureLimb {
    QList<QPointF> points;
};
constexpr QPointF kFigureHead(10.25, 2.25);
constexpr qreal kFigureHeadRadius = 1.75;
constexpr qreal kFigureLimbWidth = 1.8;
const FigureLimb kFigureLimbs[] = {
    {{{9.5, 5}, {7.5, 10}}},                  // body
    {{{4, 6.5}, {7, 5}, {9.5, 5}, {12, 8}}},  // arms
    {{{7.5, 10}, {10.5, 12}, {10, 15}}},      // front leg
    {{{7.5, 10}, {5.5, 13}, {2.5, 13.5}}},    // back leg
};

// `weight` thickens the limbs where the figure is drawn at only a few pixels.
void DrawFigure(QPainter& painter, QColor colour, qreal weight = 1) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(kFigureHead, kFigureHeadRadius, kFigureHeadRadius);
    QPen limb(colour, kFigureLimbWidth * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(limb);
    painter.setBrush(Qt::NoBrush);
    for (const FigureLimb& part : kFigureLimbs) {
        painter.drawPolyline(part.points);
    }
    painter.restore();
}

// Tray icons 1 and 2: the figure in white on a round badge, green when a device is connected
// and grey when idle, so that it reads on light and dark panels alike. Drawn on the 16 grid at
// any pixel ratio; the 2x pictures serve high-density screens and the larger trays.
QImage TrayIconPicture(QColor colour, int ratio) {
    QImage image(16 * ratio, 16 * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    QLinearGradient fill(0, 0.5, 0, 15.5);
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour.darker(120));
    painter.setPen(QPen(colour.darker(165), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // The figure's box (2.5..12 by 0.5..15) centred in the badge and shrunk to fit inside it;
    // at 16 pixels its limbs need more weight to stay lines rather than a blur.
    painter.translate(8, 8.2);
    painter.scale(0.78, 0.78);
    painter.translate(-7.25, -7.75);
    DrawFigure(painter, Qt::white, ratio == 1 ? 1.3 : 1.05);
    return image;
}

// The application icon, for the desktop entry: the white figure on a tile of the band's purple.
// Laid out on a 48 grid; the PNG paints it and the SVG writes it out with the same numbers.
constexpr qreal kAppIconSize = 48;
constexpr QRectF kAppTile(2.5, 2.5, 43, 43);  // on pixel centres: a crisp one-pixel border
constexpr qreal kAppTileRadius = 10;
constexpr qreal kAppFigureScale = 2.2;  // figure grid to icon grid
constexpr QPointF kAppFigureCentre(24, 24.5);
constexpr QPointF kFigureCentre(7.25, 7.75);  // the middle of the figure's box
const QColor kAppTileTop = kHeaderLight;
const QColor kAppTileBottom = kHeaderDark;
const QColor kAppTileBorder = kHeaderDark.darker(130);

QImage ApplicationIcon() {
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(kAppTile.topLeft(), kAppTile.bottomLeft());
    fill.setColorAt(0, kAppTileTop);
    fill.setColorAt(1, kAppTileBottom);
    painter.setPen(QPen(kAppTileBorder, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(kAppTile, kAppTileRadius, kAppTileRadius);
    painter.translate(kAppFigureCentre);
    painter.scale(kAppFigureScale, kAppFigureScale);
    painter.translate(-kFigureCentre);
    DrawFigure(painter, Qt::white);
    return image;
}

QString SvgNumber(qreal value) {
    return QString::number(value, 'g', 6);
}

QString SvgColour(QColor colour) {
    return colour.name(QColor::HexRgb);
}

QString ApplicationIconSvg() {
    QString svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += QString(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
               "viewBox=\"0 0 %1 %1\">\n")
               .arg(SvgNumber(kAppIconSize));
    svg += QString(
               "  <defs>\n    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" "
               "y2=\"1\">\n      <stop offset=\"0\" stop-color=\"%1\"/>\n      <stop "
               "offset=\"1\" stop-color=\"%2\"/>\n    </linearGradient>\n  </defs>\n")
               .arg(SvgColour(kAppTileTop), SvgColour(kAppTileBottom));
    svg += QString(
               "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" "
               "fill=\"url(#tile)\" stroke=\"%6\" stroke-width=\"1\"/>\n")
               .arg(SvgNumber(kAppTile.x()), SvgNumber(kAppTile.y()), SvgNumber(kAppTile.width()),
                    SvgNumber(kAppTile.height()), SvgNumber(kAppTileRadius),
                    SvgColour(kAppTileBorder));
    svg += QString(
               "  <g transform=\"translate(%1 %2) scale(%3) translate(%4 %5)\" "
               "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"%6\" "
               "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n")
               .arg(SvgNumber(kAppFigureCentre.x()), SvgNumber(kAppFigureCentre.y()),
                    SvgNumber(kAppFigureScale), SvgNumber(-kFigureCentre.x()),
                    SvgNumber(-kFigureCentre.y()), SvgNumber(kFigureLimbWidth));
    svg += QString(
               "    <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#ffffff\" "
               "stroke=\"none\"/>\n")
               .arg(SvgNumber(kFigureHead.x()), SvgNumber(kFigureHead.y()),
                    SvgNumber(kFigureHeadRadius));
    for (const FigureLimb& part : kFigureLimbs) {
        QStringList pairs;
        for (const QPointF& point : part.points) {
            pairs << SvgNumber(point.x()) + "," + SvgNumber(point.y());
        }
        svg += "    <polyline points=\"" + pairs.join(' ') + "\"/>\n";
    }
    svg += "  </g>\n</svg>\n";
    return svg;
}

// ---- Model pictures. They are 24-bit and sit on the window's white body, so each is drawn on
// white, and shadows fade into it.

QImage WhiteCanvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(kBody);
    return image;
}

// A soft elliptic shadow under an object standing on the page.
void DrawShadow(QPainter& painter, QPointF centre, qreal radiusX, qreal radiusY) {
    QRadialGradient fade(QPointF(0, 0), radiusX);
    fade.setColorAt(0, QColor(0x30, 0x18, 0x48, 110));
    fade.setColorAt(1, QColor(0x30, 0x18, 0x48, 0));
    painter.save();
    painter.translate(centre);
    painter.scale(1, radiusY / radiusX);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawEllipse(QPointF(0, 0), radiusX, radiusX);
    painter.restore();
}

// Seven-segment digits as the LCD shows them, with the unlit segments faintly visible.
void DrawDigits(QPainter& painter, const QRectF& box, const char* digits) {
    static constexpr unsigned char kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                                    0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const int count = static_cast<int>(std::strlen(digits));
    const qreal cell = box.width() / count;
    const qreal w = cell * 0.78;
    const qreal h = box.height();
    const qreal t = w * 0.2;
    const QRectF segment[7] = {
        {t * 0.6, 0, w - 1.2 * t, t},                  // a: top
        {w - t, t * 0.6, t, h / 2 - t * 0.9},          // b: top right
        {w - t, h / 2 + t * 0.3, t, h / 2 - t * 0.9},  // c: bottom right
        {t * 0.6, h - t, w - 1.2 * t, t},              // d: bottom
        {0, h / 2 + t * 0.3, t, h / 2 - t * 0.9},      // e: bottom left
        {0, t * 0.6, t, h / 2 - t * 0.9},              // f: top left
        {t * 0.6, h / 2 - t / 2, w - 1.2 * t, t},      // g: middle
    };
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const int value = digits[i] - '0';
        for (int s = 0; s < 7; ++s) {
            const bool lit = value >= 0 && value <= 9 && (kSegments[value] >> s & 1) != 0;
            QColor ink = kLcdInk;
            ink.setAlpha(lit ? 235 : 14);
            painter.setBrush(ink);
            const QRectF place =
                segment[s].translated(box.left() + i * cell + (cell - w) / 2, box.top());
            painter.drawRoundedRect(place, t * 0.45, t * 0.45);
        }
    }
    painter.restore();
}

// A round metal push button.
void DrawButton(QPainter& painter, QPointF centre, qreal radius) {
    QRadialGradient metal(centre - QPointF(radius * 0.4, radius * 0.5), radius * 1.6);
    metal.setColorAt(0, kMetal);
    metal.setColorAt(1, kMetalDark);
    painter.setPen(QPen(kHeaderDark.darker(130), 1));
    painter.setBrush(metal);
    painter.drawEllipse(centre, radius, radius);
}

// The upper-left sheen of a glossy shell.
void DrawGloss(QPainter& painter, const QPainterPath& shell, const QRectF& light) {
    QPainterPath spot;
    spot.addEllipse(light);
    QLinearGradient fade(light.topLeft(), light.bottomLeft());
    fade.setColorAt(0, QColor(255, 255, 255, 110));
    fade.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawPath(shell.intersected(spot));
}

// Scales a device drawn on its own grid of the given size into box, centred.
void FitInto(QPainter& painter, const QRectF& box, QSizeF grid) {
    const qreal scale = std::min(box.width() / grid.width(), box.height() / grid.height());
    painter.translate(box.center());
    painter.scale(scale, scale);
}

// Each device drawer paints the device into box and gives the point where its cable plugs in.
using DeviceDrawer = QPointF (*)(QPainter&, const QRectF&);

// RM270: an upright clip-on pedometer, purple shell, metal belt clip above it, a rectangular LCD
// and two buttons.
QPointF DrawRM270(QPainter& painter, const QRectF& box) {
    painter.save();
    FitInto(painter, box, QSizeF(72, 108));
    DrawShadow(painter, QPointF(0, 47), 36, 5.5);

    QLinearGradient metal(-13, 0, 13, 0);
    metal.setColorAt(0, kMetalDark);
    metal.setColorAt(0.45, kMetal);
    metal.setColorAt(1, kMetalDark);
    painter.setPen(QPen(kMetalDark.darker(130), 1));
    painter.setBrush(metal);
    painter.drawRoundedRect(QRectF(-13, -53, 26, 30), 7, 7);  // belt clip
    painter.setPen(Qt::NoPen);
    painter.setBrush(kMetalDark);
    painter.drawRoundedRect(QRectF(-7, -49, 14, 3), 1.5, 1.5);

    const QRectF body(-32, -43, 64, 87);
    QPainterPath shell;
    shell.addRoundedRect(body, 18, 18);
    QLinearGradient purple(body.topLeft(), body.bottomRight());
    purple.setColorAt(0, kHeaderLight);
    purple.setColorAt(0.55, kHeader);
    purple.setColorAt(1, kHeaderDark);
    painter.setPen(QPen(kHeaderDark, 1.2));
    painter.setBrush(purple);
    painter.drawPath(shell);
    DrawGloss(painter, shell, QRectF(-52, -62, 90, 62));

    const QRectF bezel(-24, -32, 48, 33);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGraphiteDark);
    painter.drawRoundedRect(bezel, 7, 7);
    const QRectF lcd = bezel.adjusted(3.5, 3.5, -3.5, -3.5);
    QLinearGradient glass(lcd.topLeft(), lcd.bottomLeft());
    glass.setColorAt(0, kLcd);
    glass.setColorAt(1, kLcdDark);
    painter.setBrush(glass);
    painter.drawRoundedRect(lcd, 4, 4);
    DrawDigits(painter, lcd.adjusted(4, 6, -2, -6), "10482");

    DrawButton(painter, QPointF(-11, 15), 6.5);
    DrawButton(painter, QPointF(11, 15), 6.5);

    painter.save();
    painter.translate(-6, 25.5);
    painter.scale(0.75, 0.75);
    DrawFigure(painter, QColor(255, 255, 255, 210));
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(kGraphiteDark);
    painter.drawRoundedRect(QRectF(-7, 42, 14, 3.5), 1, 1);  // USB socket
    const QPointF socket = painter.transform().map(QPointF(0, 45));
    painter.restore();
    return socket;
}

// KT410: a round key-fob pedometer, purple rim around a graphite face with a round LCD, on a
// metal key ring.
QPointF DrawKT410(QPainter& painter, const QRectF& box) {
    painter.save();
    FitInto(painter, box, QSizeF(96, 110));
    const QPointF centre(0, 8);
    DrawShadow(painter, QPointF(0, 51), 40, 5.5);

    QLinearGradient metal(40, 0, 46, 0);
    metal.setColorAt(0, kMetal);
    metal.setColorAt(1, kMetalDark);
    painter.setPen(QPen(kMetalDark.darker(130), 1));
    painter.setBrush(metal);
    painter.drawRoundedRect(QRectF(38, centre.y() - 9, 8, 18), 2.5, 2.5);  // side button

    QLinearGradient graphite(-9, 0, 9, 0);
    graphite.setColorAt(0, kGraphiteDark);
    graphite.setColorAt(0.5, kGraphite);
    graphite.setColorAt(1, kGraphiteDark);
    painter.setPen(QPen(kGraphiteDark, 1));
    painter.setBrush(graphite);
    painter.drawRoundedRect(QRectF(-9, -38, 18, 16), 5, 5);  // lug for the ring
    painter.setPen(QPen(kMetalDark.darker(120), 4.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, -42), 11, 11);  // key ring
    painter.setPen(QPen(kMetal, 2.2));
    painter.drawEllipse(QPointF(0, -42), 11, 11);

    QPainterPath rim;
    rim.addEllipse(centre, 42, 42);
    QLinearGradient purple(-30, -34, 30, 50);
    purple.setColorAt(0, kHeaderLight);
    purple.setColorAt(0.55, kHeader);
    purple.setColorAt(1, kHeaderDark);
    painter.setPen(QPen(kHeaderDark, 1.2));
    painter.setBrush(purple);
    painter.drawPath(rim);

    QRadialGradient face(centre - QPointF(10, 14), 44);
    face.setColorAt(0, kGraphite.lighter(135));
    face.setColorAt(1, kGraphiteDark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(centre, 34, 34);
    DrawGloss(painter, rim, QRectF(-50, -40, 80, 46));

    const QPointF screen = centre + QPointF(0, -2);
    painter.setBrush(kGraphiteDark);
    painter.drawEllipse(screen, 26, 26);
    QRadialGradient glass(screen - QPointF(8, 10), 34);
    glass.setColorAt(0, kLcd.lighter(104));
    glass.setColorAt(1, kLcdDark);
    painter.setBrush(glass);
    painter.drawEllipse(screen, 23, 23);
    DrawDigits(painter, QRectF(screen.x() - 17, screen.y() - 5, 34, 13), "6215");
    painter.save();
    painter.translate(screen + QPointF(-4.5, -18));
    painter.scale(0.58, 0.58);
    DrawFigure(painter, kLcdInk);
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(kGraphiteDark);
    painter.drawRoundedRect(QRectF(-7, centre.y() + 40.5, 14, 3.5), 1, 1);  // USB socket
    const QPointF socket = painter.transform().map(QPointF(0, centre.y() + 44));
    painter.restore();
    return socket;
}

// A round badge with a white border and a little drop shadow; the caller draws its sign.
void DrawBadge(QPainter& painter, QPointF centre, qreal radius, QColor colour) {
    DrawShadow(painter, centre + QPointF(0.8, radius * 0.25), radius * 1.12, radius * 1.02);
    QRadialGradient fill(centre - QPointF(radius * 0.35, radius * 0.45), radius * 1.5);
    fill.setColorAt(0, colour.lighter(135));
    fill.setColorAt(1, colour.darker(115));
    painter.setPen(QPen(kBody, radius * 0.14));
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
}

QPen SignPen(qreal radius) {
    return QPen(kBody, radius * 0.22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void DrawCheckBadge(QPainter& painter, QPointF centre, qreal radius) {
    DrawBadge(painter, centre, radius, kSuccess);
    painter.setPen(SignPen(radius));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QList<QPointF>{centre + QPointF(-0.45, 0.02) * radius,
                                        centre + QPointF(-0.12, 0.34) * radius,
                                        centre + QPointF(0.46, -0.32) * radius});
}

void DrawCrossBadge(QPainter& painter, QPointF centre, qreal radius) {
    DrawBadge(painter, centre, radius, kWarning);
    painter.setPen(SignPen(radius));
    const qreal arm = radius * 0.36;
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void DrawQuestionBadge(QPainter& painter, QPointF centre, qreal radius) {
    DrawBadge(painter, centre, radius, kHeader);
    QPainterPath hook;
    const qreal r = radius * 0.27;
    const QPointF bow = centre + QPointF(0, -0.22 * radius);
    hook.arcMoveTo(QRectF(bow.x() - r, bow.y() - r, 2 * r, 2 * r), 160);
    hook.arcTo(QRectF(bow.x() - r, bow.y() - r, 2 * r, 2 * r), 160, -220);
    hook.lineTo(centre + QPointF(0, 0.12 * radius));
    hook.lineTo(centre + QPointF(0, 0.2 * radius));
    painter.setPen(SignPen(radius));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBody);
    painter.drawEllipse(centre + QPointF(0, 0.47 * radius), 0.13 * radius, 0.13 * radius);
}

// The device alone, filling the picture.
QImage DevicePicture(DeviceDrawer draw, int width, int height) {
    QImage image = WhiteCanvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, width, height).adjusted(8, 3, -8, -3));
    return image;
}

// The device with a green check mark at its lower right.
QImage CompletePicture(DeviceDrawer draw, int width, int height) {
    QImage image = WhiteCanvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(2, 3, width * 0.74, height - 6));
    const qreal radius = height * 0.19;
    DrawCheckBadge(painter, QPointF(width - radius - 5, height - radius - 8), radius);
    return image;
}

// The device with a question mark at its upper right.
QImage QuestionPicture(DeviceDrawer draw, int width, int height) {
    QImage image = WhiteCanvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(2, 2, width * 0.72, height - 4));
    const qreal radius = std::min(width * 0.17, height * 0.22);
    DrawQuestionBadge(painter, QPointF(width - radius - 4, radius + 5), radius);
    return image;
}

// The device on its USB cable, plugged into a computer's port, and a red cross: the cable must
// stay in.
QImage CablePicture(DeviceDrawer draw, int width, int height) {
    QImage image = WhiteCanvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF socket = draw(painter, QRectF(2, 2, width * 0.5, height * 0.7));

    const qreal plugY = height * 0.86;
    const QRectF port(width - 16, plugY - 13, 22, 26);  // the computer's side, cut by the edge
    QLinearGradient case_(port.topLeft(), port.bottomLeft());
    case_.setColorAt(0, kMetal);
    case_.setColorAt(1, kMetalDark);
    painter.setPen(QPen(kMetalDark, 1));
    painter.setBrush(case_);
    painter.drawRoundedRect(port, 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGraphiteDark);
    painter.drawRect(QRectF(port.left(), plugY - 5, 6, 10));

    const QPointF plugStart(width - 46, plugY);
    QPainterPath cable;
    cable.moveTo(socket);
    cable.cubicTo(socket + QPointF(0, 18), plugStart + QPointF(-34, 0), plugStart);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kGraphiteDark, 4.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(cable);
    painter.setPen(QPen(kGraphite.lighter(160), 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(cable.translated(0, -1));

    QLinearGradient housing(0, plugY - 6, 0, plugY + 6);
    housing.setColorAt(0, kGraphite.lighter(140));
    housing.setColorAt(1, kGraphiteDark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(housing);
    painter.drawRoundedRect(QRectF(plugStart.x(), plugY - 6, 20, 12), 3, 3);
    QLinearGradient tip(0, plugY - 4.5, 0, plugY + 4.5);
    tip.setColorAt(0, kMetal);
    tip.setColorAt(1, kMetalDark);
    painter.setBrush(tip);
    painter.drawRect(QRectF(plugStart.x() + 20, plugY - 4.5, port.left() - plugStart.x() - 14, 9));

    // Above the plug, so that the cross reads as "leave this plugged in".
    const qreal radius = height * 0.17;
    DrawCrossBadge(painter, QPointF(width - radius - 10, plugY - radius - 14), radius);
    return image;
}

QImage ModelPictureFor(const TModelImage& entry) {
    const DeviceDrawer draw = entry.Model == kKT410.Number ? DrawKT410 : DrawRM270;
    switch (entry.Picture) {
        case ModelPicture::Device:
            return DevicePicture(draw, entry.Width, entry.Height);
        case ModelPicture::UploadComplete:
            return CompletePicture(draw, entry.Width, entry.Height);
        case ModelPicture::DoNotDisconnect:
            return CablePicture(draw, entry.Width, entry.Height);
        case ModelPicture::Question:
            return QuestionPicture(draw, entry.Width, entry.Height);
    }
    return QImage();
}

// The Windows resources: the bitmaps under the PNGs' names with .bmp, the two tray icons at 16
// and 32 pixels and the program's icon at 16, 32 and 48.
bool SaveWindowsArtwork(const QString& folder) {
    const auto bmp = [&folder](const QImage& image, const QString& pngName) {
        QString name = pngName;
        name.replace(QLatin1String(".png"), QLatin1String(".bmp"));
        return SaveBytes(EncodeBmp24(image), folder, name);
    };
    const QImage application = ApplicationIcon();
    const auto scaled = [&application](int size) {
        return application.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    bool ok =
        bmp(Background(), "background.png") && bmp(MiddleBand(), "middle_band.png") &&
        SaveBytes(EncodeIco({TrayIconPicture(kSuccess, 1), TrayIconPicture(kSuccess, 2)}), folder,
                  "tray_connected.ico") &&
        SaveBytes(EncodeIco({TrayIconPicture(kIdle, 1), TrayIconPicture(kIdle, 2)}), folder,
                  "tray_idle.ico") &&
        SaveBytes(EncodeIco({scaled(16), scaled(32), application}), folder, "pod-manager.ico");
    for (const TModelImage& entry : kModelImages) {
        ok = ok && bmp(ModelPictureFor(entry), QLatin1String(entry.FileName));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool windows = argc == 3 && std::strcmp(argv[1], "--windows") == 0;
    if (argc != 2 && !windows) {
        std::fprintf(stderr, "usage: draw_assets [--windows] OUTPUT_FOLDER\n");
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[argc - 1]);
    if (windows) {
        return SaveWindowsArtwork(folder) ? 0 : 1;
    }
    bool ok = Save(Background(), folder, "background.png") &&
              Save(MiddleBand(), folder, "middle_band.png") &&
              Save(TrayIconPicture(kSuccess, 1), folder, "tray_connected.png") &&
              Save(TrayIconPicture(kSuccess, 2), folder, "tray_connected@2x.png") &&
              Save(TrayIconPicture(kIdle, 1), folder, "tray_idle.png") &&
              Save(TrayIconPicture(kIdle, 2), folder, "tray_idle@2x.png") &&
              Save(ApplicationIcon(), folder, "pod-manager.png") &&
              SaveBytes(ApplicationIconSvg().toUtf8(), folder, "pod-manager.svg");
    for (const TModelImage& entry : kModelImages) {
        ok = ok && Save(ModelPictureFor(entry), folder, entry.FileName);
    }
    return ok ? 0 : 1;
}
