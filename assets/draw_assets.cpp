// Draws the program's artwork into PNG files, so that the repository holds the recipe rather
// than binary pictures. Run by the build: draw_assets OUTPUT_FOLDER.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/model_images.h"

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

bool Save(const QImage& image, const QString& folder, const char* name) {
    QString path = folder + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw_assets: cannot write %s\n", qPrintable(path));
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
    painter.fillRect(0, 0, 497, 61, kHeader);
    painter.fillRect(0, 281, 497, 18, kFooter);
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

// The running figure on a 16 by 16 grid: the tray icons, and the emblem on the devices.
void DrawFigure(QPainter& painter, QColor colour) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(8.5, 0.5, 3.5, 3.5));  // head
    QPen limb(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(limb);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(9.5, 5), QPointF(7.5, 10));                        // body
    painter.drawPolyline(QList<QPointF>{{4, 6.5}, {7, 5}, {9.5, 5}, {12, 8}});  // arms
    painter.drawPolyline(QList<QPointF>{{7.5, 10}, {10.5, 12}, {10, 15}});      // front leg
    painter.drawPolyline(QList<QPointF>{{7.5, 10}, {5.5, 13}, {2.5, 13.5}});    // back leg
    painter.restore();
}

// Tray icons 1 and 2: a running figure, in colour when a device is connected, grey when idle.
QImage RunningFigure(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawFigure(painter, colour);
    return image;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_assets OUTPUT_FOLDER\n");
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = Save(Background(), folder, "background.png") &&
              Save(MiddleBand(), folder, "middle_band.png") &&
              Save(RunningFigure(QColor(0x2e, 0x9d, 0x3a)), folder, "tray_connected.png") &&
              Save(RunningFigure(QColor(0x8c, 0x8c, 0x8c)), folder, "tray_idle.png");
    for (const TModelImage& entry : kModelImages) {
        ok = ok && Save(ModelPictureFor(entry), folder, entry.FileName);
    }
    return ok ? 0 : 1;
}
