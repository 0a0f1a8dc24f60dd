// The walkthrough end to end: the real window under Xvfb (where installed) or offscreen, podsim
// and podservice; every picture it lists is there and shows something.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildResult;
using testing_support::Command;
using testing_support::TempFolder;

const char* const kPictures[] = {
    "01-idle-tray-menu",
    "02-connecting",
    "03-pairing",
    "04-ready-to-upload",
    "05-uploading-step-1",
    "06-uploading-step-2",
    "07-upload-complete",
    "08-pairing-refused",
    "09-date-warning",
    "10-serial-number",
    "11-reset-question",
    "12-reset-done",
    "13-about",
    "14-connection-test-ok",
    "15-connection-problem",
    "16-error-connection",
    "17-error-upload",
    // No notification area here: the welcome text comes as a window of its own.
    "18-welcome-balloon",
    "19-service-message",
    "20-service-balloon",
};

bool MoreThanOneColour(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            if (rgb.pixel(x, y) != rgb.pixel(0, 0))
                return true;
        }
    }
    return false;
}

ChildResult Walk(const std::vector<std::string>& arguments,
                 const testing_support::EnvironmentChanges& environment = {}) {
    Command command{.program = WALKTHROUGH_PROGRAM,
                    .arguments = arguments,
                    .timeLimit = std::chrono::minutes(5)};
    testing_support::FindLibraryUnderSanitizer(command, RMDLL_LIBRARY_FILE);
#if defined(__SANITIZE_ADDRESS__)
    // libxkbcommon-x11 hands strndup a name without its terminator, which strict string checks
    // take for an overflow; later options override earlier ones.
    const char* asan = std::getenv("ASAN_OPTIONS");
    command.environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":strict_string_checks=0";
#endif
    // Its own X server, not the one of whoever runs the tests.
    command.environment["DISPLAY"] = std::nullopt;
    for (const auto& [name, value] : environment)
        command.environment[name] = value;
    return testing_support::RunChild(command);
}

class WalkthroughTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WalkthroughTest, EveryStateAndBoxHasAPicture) {
    TempFolder out;
    std::vector<std::string> arguments = GetParam();
    arguments.insert(arguments.end(), {"--out", out.Root()});
    const ChildResult r = Walk(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("pictures: " + out.Root() + "\n"));
    for (const char* name : kPictures) {
        const std::string file = std::string(name) + ".png";
        EXPECT_THAT(r.out, HasSubstr("saved " + file + "\n"));
        const QImage picture(QString::fromStdString(out.Root() + "/" + file));
        ASSERT_FALSE(picture.isNull()) << file << " is missing or no picture";
        EXPECT_TRUE(MoreThanOneColour(picture)) << file << " is blank";
    }
    // On its own X server, the desktop's drawing of a StatusNotifier tray's menu and of a
    // notification, unless the line says which part is not installed.
    const bool ownServer = r.out.find("display: ") != std::string::npos;
    if (ownServer && r.out.find("notification pictures: needs") == std::string::npos) {
        for (const char* name : {"21-desktop-notification", "22-status-notifier-menu"}) {
            const std::string file = std::string(name) + ".png";
            EXPECT_THAT(r.out, HasSubstr("saved " + file + "\n"));
            const QImage picture(QString::fromStdString(out.Root() + "/" + file));
            EXPECT_TRUE(MoreThanOneColour(picture)) << file << " is missing or blank";
        }
    }
    EXPECT_THAT(r.out, ContainsRegex("\nupload: [0-9]+ ms from the click on the upload button "
                                     "to Upload complete\n"));
    // Links and folders are told, never handed to the desktop.
    EXPECT_THAT(r.out, ContainsRegex("would open url http://127\\.0\\.0\\.1:[0-9]+/\n"));
}

INSTANTIATE_TEST_SUITE_P(Displays, WalkthroughTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--offscreen"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& param) {
                             return param.param.empty() ? "XServerOrOffscreen" : "Offscreen";
                         });

// A driver library that does not load: the window warns at start, the walk cannot go on and
// says what it met instead of passing.
TEST(WalkthroughFailure, EndsWithWhatItSawWhenTheWindowGoesAnotherWay) {
    TempFolder out, library;
    testing_support::WriteFile(library.Root() + "/librmdll.so", "not a library");
    const ChildResult r =
        Walk({"--offscreen", "--out", out.Root()}, {{"LD_LIBRARY_PATH", library.Root()}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("walkthrough: a box came that was not expected"));
    EXPECT_THAT(r.out, Not(HasSubstr("every state reached")));
}

}  // namespace
