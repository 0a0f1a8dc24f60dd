// Draws the program's artwork into PNG files, so that the repository holds the recipe rather
// than binary pictures. Run by the build: draw_assets OUTPUT_FOLDER.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

namespace {

constexpr QColor kBlack(0, 0, 0);            // transparent colour of the window shape
constexpr QColor kHeader(0x5b, 0x2a, 0x86);  // partner's band: purple
constexpr QColor kFooter(0xf2, 0xf0, 0xf5);  // light footer
constexpr QColor kBody(0xff, 0xff, 0xff);
constexpr QColor kRule(0xd0, 0xd0, 0xd0);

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

// Tray icons 1 and 2: a running figure, in colour when a device is connected, grey when idle.
QImage RunningFigure(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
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
    return image;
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
    return ok ? 0 : 1;
}
