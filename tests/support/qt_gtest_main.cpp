#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>
#include <cstdlib>

// Every test executable gets a QApplication on the offscreen platform, so that widget tests and
// Qt facilities behave as they do in the program without needing a display.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Qt converts large pictures on its pool's threads, which idle on for half a minute: joined
    // here, so that none is still ending while the leak checker looks at the heap.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
