// The borderless window's outline, cut from its background picture, and dragging it by its
// surface as a title bar would.

#include <QBitmap>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

#include "core/logfile.h"
#include "window/main_form.h"

namespace {

// The window's own surface: the form itself and the pictures and labels laid straight on it.
// Panels and everything on them, buttons and edits answer their own clicks.
bool IsOwnSurface(const TMainForm& form, const QWidget* hit) {
    return hit == nullptr || (qobject_cast<const QLabel*>(hit) && hit->parentWidget() == &form);
}

}  // namespace

QRegion TMainForm::CreateRegionFromBitmap(const QImage& Bitmap) {
    const int width = Bitmap.width(), height = Bitmap.height();
    QRegion region(0, 0, width, height);
    if (width == 0 || height == 0) {
        return region;
    }
    // Pixel by pixel, not through a converted copy: Qt converts large pictures on its thread
    // pool, whose threads then outlive a program that is ended right after its start.
    const QRgb first = Bitmap.pixel(0, 0) & RGB_MASK;
    const auto transparent = [&Bitmap, first](int x, int y) {
        return (Bitmap.pixel(x, y) & RGB_MASK) == first;
    };
    for (int y = 0; y < height; ++y) {
        int start = -1;
        // x == width is the end marker that closes a run reaching the right edge.
        for (int x = 0; x <= width; ++x) {
            if (x < width && transparent(x, y)) {
                if (start < 0) {
                    start = x;
                }
            } else if (start >= 0) {
                region -= QRegion(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return region;
}

void TMainForm::ApplyWindowShape() {
    const QPixmap background = imgBackground->pixmap();
    if (background.isNull()) {
        // Without the picture the window stays a rectangle, which still works.
        WriteLog("ApplyWindowShape - no background picture", TLogLevel::ERROR);
        return;
    }
    setMask(CreateRegionFromBitmap(background.toImage()));
    // Wayland gives a client's window no outline: the mask only decides where clicks go, and
    // the window shows whatever it paints. So there it paints the cut-out pixels, and all
    // beyond the picture, transparent.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        setAttribute(Qt::WA_TranslucentBackground);
        QPixmap cut = background;
        cut.setMask(
            background.createMaskFromColor(background.toImage().pixelColor(0, 0), Qt::MaskInColor));
        imgBackground->setPixmap(cut);
    }
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton ||
        !IsOwnSurface(*this, childAt(event->position().toPoint()))) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window manager moves the window where it can; elsewhere (offscreen, some X11
    // setups without the move protocol) the window follows the mouse by hand.
    QWindow* window = windowHandle();
    if (window && window->startSystemMove()) {
        return;
    }
    manualDragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (manualDragOffset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *manualDragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    if (manualDragOffset_ && event->button() == Qt::LeftButton) {
        manualDragOffset_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
