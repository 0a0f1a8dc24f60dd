#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Every test executable gets a QApplication on the offscreen platform, so that widget tests and
// Qt facilities behave as they do in the program without needing a display.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
