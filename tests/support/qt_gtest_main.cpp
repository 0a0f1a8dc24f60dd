#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>
#include <cstdlib>

#include "platform/event_loop.h"
#include "window/desktop/qt_event_loop.h"

// Every test executable gets a QApplication on the offscreen platform, so that widget tests and
// Qt facilities behave as they do in the program without needing a display.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The window's own pass of the event loop, as the program installs it.
    platform::QtEventLoop eventLoop;
    platform::InstallEventLoop(&eventLoop);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    platform::InstallEventLoop(nullptr);
    // Qt converts large pictures on its pool's threads, which idle on for half a minute: joined
    // here, so that none is still ending while the leak checker looks at the heap.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
