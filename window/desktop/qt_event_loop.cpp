/*
 * Runs one pass of Qt's pending events, or blocks the calling thread for a pause during which that
 * thread handles none.
 */
#include "window/desktop/qt_event_loop.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace platform {

void QtEventLoop::ProcessMessages() {
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

void QtEventLoop::Sleep(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

}  // namespace platform
