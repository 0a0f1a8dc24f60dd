/*
 * Turns the program's visible top-level windows into one image and tells whether an image shows
 * anything. Take collects the windows in stacking order, waits until they are exposed and painted,
 * and joins their frames into one area. It then either cuts that area out of the screen or paints
 * the windows into it one by one, and adds the missing title bars last. Waiting runs the event
 * loop, so timers and window code can run during a picture.
 */
#include "tools/walkthrough/screen_pictures.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace walkthrough {

namespace {

constexpr int kMargin = 8;
constexpr int kTitleHeight = 22;
// After this the picture is taken with whatever is there.
constexpr int kExposeWaitMs = 5000;

// Popups above boxes above the other windows: the order in which a desktop stacks them.
int Layer(const QWidget* window) {
    if (qobject_cast<const QMenu*>(window))
        return 2;
    return qobject_cast<const QDialog*>(window) ? 1 : 0;
}

std::vector<QWidget*> ShownWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() != Qt::Desktop)
            windows.push_back(window);
    }
    // The stable sort keeps Qt's order within a layer, and later windows are painted over earlier
    // ones.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const QWidget* a, const QWidget* b) { return Layer(a) < Layer(b); });
    return windows;
}

// Where a desktop would put the box's title bar: right above it.
QRect TitleBar(const QWidget* window) {
    // geometry() leaves out a frame. A box at (100, 80) that is 300 wide gets a bar at (100, 58),
    // 300 by 22.
    const QRect frame = window->geometry();
    return {frame.left(), frame.top() - kTitleHeight, frame.width(), kTitleHeight};
}

// Only where no window manager framed the box already.
bool HasTitleBar(const QWidget* window) {
    // Equal rectangles mean that no frame was added around the window.
    return qobject_cast<const QDialog*>(window) != nullptr &&
           window->frameGeometry() == window->geometry();
}

void WaitUntilPainted(const std::vector<QWidget*>& windows) {
    QElapsedTimer clock;
    clock.start();
    const auto exposed = [&windows] {
        return std::all_of(windows.begin(), windows.end(), [](QWidget* w) {
            // windowHandle() is null until Qt has made the native window.
            return w->windowHandle() != nullptr && w->windowHandle()->isExposed();
        });
    };
    while (!exposed() && clock.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    // repaint() paints at once instead of queueing, so the last changes are in the picture.
    for (QWidget* window : windows)
        window->repaint();
}

void DrawTitleBar(QPainter& painter, const QWidget* window, const QPoint& origin) {
    // From screen coordinates to those of the picture, whose top left corner is `origin`.
    const QRect bar = TitleBar(window).translated(-origin);
    painter.fillRect(bar, QColor(0x3b, 0x4a, 0x5c));
    painter.setPen(Qt::white);
    QFont font = window->font();
    font.setBold(true);
    painter.setFont(font);
    const QRect text = bar.adjusted(8, 0, -8, 0);
    painter.drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(window->windowTitle(), Qt::ElideRight, text.width()));
}

}  // namespace

QImage TScreenPictures::Take() const {
    const std::vector<QWidget*> windows = ShownWindows();
    if (windows.empty())
        return {};
    WaitUntilPainted(windows);

    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area;
    for (const QWidget* window : windows) {
        area |= window->frameGeometry();
        if (HasTitleBar(window))
            area |= TitleBar(window);
    }
    // A lone window at (100, 100), 200 by 100 and without a bar, gives an area at (92, 92), 216 by
    // 116. Parts beyond the screen are cut off.
    area = area.adjusted(-kMargin, -kMargin, kMargin, kMargin) & screen->geometry();

    QImage picture;
    if (fromScreen_) {
        picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
    } else {
        picture = QImage(area.size(), QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        for (QWidget* window : windows) {
            const QPoint at = window->geometry().topLeft() - area.topLeft();
            // Keeps one window's clip region from applying to the next.
            painter.save();
            // The shaped main window leaves out what its outline cuts away, as on screen.
            if (!window->mask().isEmpty())
                painter.setClipRegion(window->mask().translated(at));
            painter.drawPixmap(at, window->grab());
            painter.restore();
        }
    }
    // A painter cannot work on a null image, so it goes back as it is and HasContent turns it
    // down.
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    for (const QWidget* window : windows) {
        if (HasTitleBar(window))
            DrawTitleBar(painter, window, area.topLeft());
    }
    return picture;
}

bool HasContent(const QImage& picture) {
    if (picture.isNull())
        return false;
    // This format has four bytes a pixel, which the cast to QRgb below relies on.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (line[x] != first)
                return true;
        }
    }
    return false;
}

}  // namespace walkthrough
