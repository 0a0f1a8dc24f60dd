// The tray menu's shell commands, the welcome balloon, the close button and Exit, desktops
// without a notification area, the window's shape and dragging: the real window under the offscreen
// platform, real INI and log files in a temporary home, boxes and the desktop answered by the
// platform's seams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/system_description.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "tests/support/temp_home.h"
#include "window/desktop/tray_availability.h"
#include "window/main_form.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

// GoogleTest builds a new fixture for each test, so files, recorded boxes and shell calls start
// empty. The form is left to the test body, because the INI files and any scripted tray have to be
// in place before FormCreate reads them.
class TrayMenu : public ::testing::Test {
  protected:
    // DBG_LVL is a global that outlives the form, and tests here move it to 3 or 0 through a
    // setting or a menu item. Without the reset, a later test in the same process could start at
    // the wrong level and find DEBUG lines it does not expect.
    ~TrayMenu() override { DBG_LVL = 2; }
    std::string UserIni() const { return home_.UserFolder() + "/PodManager.ini"; }
    std::string ProgramIni() const { return home_.ProgramFolder() + "/PodManager.ini"; }
    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }
    std::string UserSetting(const std::string& section, const std::string& key) const {
        // The file is opened anew on each call, so the answer is what is on disk and not what a
        // form still holds. The default "<missing>" tells an absent key from one stored as "0" or
        // left empty.
        return TIniFile(UserIni()).ReadString(section, key, "<missing>");
    }

    // The small windows that stand in for balloons where there is no notification area.
    static std::vector<QMessageBox*> BalloonWindows() {
        std::vector<QMessageBox*> windows;
        // This searches the whole application and not one form, so it still works after a form has
        // been destroyed and would catch a window left behind. Hidden boxes do not count.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                windows.push_back(box);
        }
        return windows;
    }
    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        // The search resumes one character further on, so overlapping matches count: "aa" is found
        // twice in "aaa". The log lines searched for here cannot overlap themselves.
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Members are destroyed in reverse order, after the test body's locals. The form therefore
    // goes first, then the recorders it reports to, and the temporary home last.
    TempHome home_;
    platform::ScriptedMessageBoxes boxes_;
    platform::RecordingShellServices shell_;
};

TEST_F(TrayMenu, ShellCommandsOpenTheirLinkOrFolder) {
    WriteFile(ProgramIni(),
              "[Vorbix Server]\nContact Us=https://help.example/contact\nForgot "
              "Password=https://www.example/reminder\n");
    TMainForm form;
    form.FormCreate();
    // Only calls made after this point are compared, so whatever the start itself asks of the
    // shell cannot shift the expected list.
    const std::size_t before = shell_.Calls().size();

    form.ContactUs1->trigger();
    form.ShowPodManagerFolder1->trigger();
    form.OpenLogDirectory1->trigger();
    emit form.lblForgotPassword->linkActivated("https://www.example/reminder");

    const std::vector<std::string> calls(shell_.Calls().begin() + before, shell_.Calls().end());
    // ElementsAre checks order, number and exact text. The program folder is opened with a
    // trailing slash, the per-user folder without one.
    EXPECT_THAT(
        calls,
        ElementsAre("url https://help.example/contact", "folder " + home_.ProgramFolder() + "/",
                    "folder " + home_.UserFolder(), "url https://www.example/reminder"));
    EXPECT_THAT(boxes_.Shown(), IsEmpty());
}

TEST_F(TrayMenu, DebugItemStoresTheLevelAndTheNextDebugLineIsWritten) {
    TMainForm form;
    form.FormCreate();
    // The level is still 2 here, so this line must be dropped. The same call after the switch to 3
    // must be written, which shows that the menu item takes effect at once, without a restart.
    WriteLog("before the change", TLogLevel::DEBUG);

    form.dbglvl3->trigger();

    EXPECT_EQ(UserSetting("Program Settings", "DebugLevel"), "3");
    EXPECT_TRUE(form.dbglvl3->isChecked());
    EXPECT_FALSE(form.dbglvl2->isChecked());
    WriteLog("after the change", TLogLevel::DEBUG);
    EXPECT_THAT(Log(), Not(HasSubstr("before the change")));
    EXPECT_THAT(Log(), HasSubstr(" | DEBUG | after the change"));

    // The lowest item is tried as well, and the global is checked directly because at this level a
    // missing log line would prove little.
    form.dbglvl0->trigger();
    EXPECT_EQ(DBG_LVL, 0);
    EXPECT_EQ(UserSetting("Program Settings", "DebugLevel"), "0");
    EXPECT_THAT(boxes_.Shown(), IsEmpty());
}

TEST_F(TrayMenu, UnwritableUserFileLeavesLevelAndCheckAsTheyWere) {
    TMainForm form;
    // The start has to come before the file is blocked: it stores the welcome flag in this same
    // file and throws when that fails, so the menu item would never be reached.
    form.FormCreate();
    // A folder where the per-user file should be: every write to it fails, also for root.
    fs::remove(UserIni());
    // The start has already created the file, and a directory cannot be made over it, hence the
    // removal just before.
    fs::create_directory(UserIni());

    form.dbglvl3->trigger();

    // The level, the check mark and the file must agree. After a failed write the old level 2
    // stays in force and checked, and the user gets exactly one error box.
    EXPECT_EQ(DBG_LVL, 2);
    EXPECT_TRUE(form.dbglvl2->isChecked());
    EXPECT_FALSE(form.dbglvl3->isChecked());
    EXPECT_THAT(boxes_.Shown(), ElementsAre(platform::MessageBoxRequest{
                                    "Unable to write to " + UserIni() + ".", "Gestionnaire Vorbix",
                                    platform::MessageButtons::Ok, platform::MessageIcon::Error}));
}

TEST_F(TrayMenu, WelcomeBalloonOnTheFirstRunOnly) {
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=3\n");
    {
        TMainForm first;
        first.FormCreate();
        EXPECT_EQ(UserSetting("Program Settings", "WelomeMsg"), "0");
        // The start stores 0 for the next run but leaves the field as read, so file and field
        // differ on purpose during the first run.
        EXPECT_TRUE(first.WelomeMsgFlag) << "the field keeps what was read";
    }
    {
        // This form uses the same home, so it reads the 0 that the first one stored. Both runs
        // append to one log, which is why the log is read only after both have ended.
        TMainForm second;
        second.FormCreate();
        EXPECT_FALSE(second.WelomeMsgFlag);
    }
    const std::string log = Log();
    const std::string balloon = "ShowTrayBalloon - Merci de connecter votre Vorbix.: " +
                                appstrings::Text(appstrings::SMsgWelcomeText);
    EXPECT_THAT(log, HasSubstr(balloon));
    // First and last position are equal only if the text occurs once. They would also be equal if
    // it were absent, which the check above rules out.
    EXPECT_EQ(log.find(balloon), log.rfind(balloon)) << "shown on the second run too";
}

TEST_F(TrayMenu, UnwritableWelcomeFlagShowsNoBalloon) {
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=3\n");
    // The directory is made at the path of the INI file itself, and its missing parents with it,
    // so the per-user folder exists before the program's first start.
    fs::create_directories(UserIni());
    testing_support::MarkMadeByTest(fs::path(UserIni()).parent_path());
    TMainForm form;
    // The flag is stored before the balloon is shown, so a failed write leaves FormCreate before
    // anything appears. In the other order, a user whose file cannot be written would be welcomed
    // at every start.
    EXPECT_THROW(form.FormCreate(), EIniFileException);
    EXPECT_THAT(Log(), Not(HasSubstr("ShowTrayBalloon")));
    EXPECT_THAT(BalloonWindows(), IsEmpty()) << "no window stands in for it either";
}

// The offscreen platform of these tests has no notification area, as some desktops have none.
TEST_F(TrayMenu, WithoutATrayTheStartWarnsOnceAndTheWelcomeOpensAsAWindow) {
    // No scripted tray is installed in this test, so everything below depends on the platform
    // really having no notification area.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=3\n");
    // The text runs from the level to the line break, so only the time stamp in front is left open
    // and a longer or altered message would not count.
    const std::string warning =
        " | WARN | Init - no notification area on this desktop: the window shows when a "
        "pedometer is plugged in, its right click opens the menu\n";
    {
        TMainForm first;
        first.FormCreate();
        EXPECT_EQ(UserSetting("Program Settings", "WelomeMsg"), "0");
        const std::vector<QMessageBox*> windows = BalloonWindows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0]->windowTitle(), "Gestionnaire Vorbix");
        EXPECT_EQ(windows[0]->text(), "Merci de connecter votre Vorbix.");
        EXPECT_EQ(windows[0]->informativeText().toStdString(),
                  appstrings::Text(appstrings::SMsgWelcomeText));
        EXPECT_FALSE(windows[0]->isModal()) << "the start goes on while it is open";
        EXPECT_THAT(boxes_.Shown(), IsEmpty());

        // Asking again while the tray stays away logs nothing more.
        first.tmrTrayWatchTimer();
        // The timer's handler is called directly because no event loop runs here to fire it. Two
        // calls show that a state that has not changed is not reported again.
        first.tmrTrayWatchTimer();
        EXPECT_EQ(Count(Log(), warning), 1) << Log();
        // The watch has to keep running after the warning, or a tray that appears later would go
        // unnoticed.
        EXPECT_TRUE(first.tmrTrayWatch->isActive());
    }
    EXPECT_THAT(BalloonWindows(), IsEmpty()) << "the window's windows go with it";
    {
        TMainForm second;
        second.FormCreate();
        EXPECT_THAT(BalloonWindows(), IsEmpty()) << "shown on the second run too";
    }
    EXPECT_EQ(Count(Log(), warning), 2) << "once per start";
}

TEST_F(TrayMenu, ATrayThatGoesAndComesBackIsLoggedAndBalloonsFollowIt) {
    // The welcome is switched off in the installation's file, which applies while the per-user
    // file has no such key. Otherwise the start's own balloon could mix with those requested
    // below.
    WriteFile(ProgramIni(), "[Program Settings]\nDebugLevel=3\nWelomeMsg=0\n");
    // Declared before the form, so that the form's first question about the tray already gets the
    // scripted answer, and the script outlives the form.
    platform::ScriptedTrayAvailability tray(true);
    TMainForm form;
    form.FormCreate();
    EXPECT_THAT(Log(), Not(HasSubstr(" | WARN | ")));
    form.ShowTrayBalloon("Titre", "dans la zone de notification");
    EXPECT_THAT(BalloonWindows(), IsEmpty());

    // Two ticks follow one change, and one warning is expected: the handler compares with the last
    // known state and logs only a transition.
    tray.SetAvailable(false);
    form.tmrTrayWatchTimer();
    form.tmrTrayWatchTimer();
    EXPECT_EQ(Count(Log(),
                    " | WARN | tmrTrayWatchTimer - the notification area is gone: the "
                    "window shows when a pedometer is plugged in, its right click opens "
                    "the menu\n"),
              1)
        << Log();
    form.ShowTrayBalloon("Titre", "dans une fenêtre");
    const std::vector<QMessageBox*> windows = BalloonWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->informativeText(), "dans une fenêtre");
    windows[0]->close();
    // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
    // hand. The pointers in windows must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_THAT(BalloonWindows(), IsEmpty()) << "a closed window goes";

    tray.SetAvailable(true);
    form.tmrTrayWatchTimer();
    EXPECT_EQ(
        Count(Log(),
              " | INFO | tmrTrayWatchTimer - a notification area is there, the icon shows in it\n"),
        1);
}

TEST_F(TrayMenu, RightClickOnTheWindowOpensTheTrayMenuItself) {
    TMainForm form;
    form.FormCreate();
    form.ShowConnecting();
    ASSERT_TRUE(form.isVisible());
    // Taken before the first click, so that a handler which built a new menu for each click would
    // show up as a higher count.
    const auto menus = form.findChildren<QMenu*>().size();

    // On the background picture and on a button: both reach the window.
    for (QWidget* target :
         {static_cast<QWidget*>(form.imgBackground), static_cast<QWidget*>(form.btnDownload)}) {
        SCOPED_TRACE(target->metaObject()->className());
        const QPoint at(5, 5);
        // The event needs both positions: the local one for the target and the global one for
        // placing the menu. Qt passes a context menu event on to the parent when a widget ignores
        // it, which is how a click on a child reaches the form.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &click);
        // This runs while the menu is still open, so the handler must show it without waiting for
        // a choice. A blocking call would never return to the test.
        EXPECT_EQ(QApplication::activePopupWidget(), form.PopupMenu1);
        EXPECT_EQ(form.TrayIcon->contextMenu(), form.PopupMenu1);
        EXPECT_EQ(form.findChildren<QMenu*>().size(), menus) << "built once, not copied";
        // Closed before the next target is tried, since a menu left open from the first pass would
        // satisfy the check in the second.
        form.PopupMenu1->close();
    }
    // The device items follow the session there too, and Exit ends the program.
    EXPECT_TRUE(form.mnuSerialNumber->isEnabled());
    ASSERT_TRUE(form.PopupMenu1->actions().contains(form.Exit1));
    form.Exit1->trigger();
    EXPECT_EQ(LogFile, nullptr);
}

TEST_F(TrayMenu, AboutBoxShowsVersionSystemAndSettingsWithTheProxyPasswordMasked) {
    WriteFile(UserIni(),
              "[Proxy Settings]\nServer=proxy.example\nUserName=bob\nPassword=hunter2\n");
    TMainForm form;
    form.FormCreate();

    form.About1->trigger();

    ASSERT_EQ(boxes_.Shown().size(), 1u);
    const platform::MessageBoxRequest& box = boxes_.Shown()[0];
    EXPECT_EQ(box.caption, "Gestionnaire Vorbix");
    EXPECT_EQ(box.buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(box.icon, platform::MessageIcon::None);
    // The expected text comes from the same functions as the box, so this proves that the parts
    // are complete and in order, but not that the password is masked. The literal checks below do
    // that.
    EXPECT_EQ(box.text, appstrings::Text(appstrings::SMsgAboutHeading) + "5.2.11.191\n\n" +
                            DescribeRunningSystem() + "\n\n" + GetEffectiveConfiguration(form));
    EXPECT_THAT(box.text, HasSubstr("ProxySettings.Password: *******"));
    EXPECT_THAT(box.text, HasSubstr("ProxySettings.UserName: bob"));
    EXPECT_THAT(box.text, Not(HasSubstr("hunter2")));
}

TEST_F(TrayMenu, CloseButtonHidesTheWindowAndExitEndsTheProgram) {
    TMainForm form;
    form.FormCreate();
    form.ShowConnecting();
    // A click on a disabled button does nothing, so the button is enabled by hand instead of
    // relying on the state ShowConnecting leaves it in.
    form.btnClose->setEnabled(true);

    form.btnClose->click();
    // Handles whatever the click has posted, so that the checks see the settled state.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Session.PodPluggedIn);
    EXPECT_TRUE(form.TrayIcon->isVisible());
    EXPECT_TRUE(form.tmrDetectUSBChanges->isActive()) << "the program goes on in the tray";
    EXPECT_NE(LogFile, nullptr);

    // Closing the window ends the program; without a running loop, the log's release shows it.
    form.Exit1->trigger();
    EXPECT_EQ(LogFile, nullptr);
}

// One row of pixels per string: '#' is the top-left pixel's colour, anything else is opaque.
struct RegionCase {
    const char* name;
    // Rows must be equally long and start with '#'. With another character at the top left, the
    // picture's other colour would be the one cut out.
    std::vector<const char*> rows;
    std::vector<QRect> cut;  // the pixels cut out, as rectangles
};

void PrintTo(const RegionCase& c, std::ostream* out) {
    *out << c.name;
}

QImage Picture(const std::vector<const char*>& rows) {
    // The first row sets the width for all of them, so there must be at least one row, and a
    // shorter one further down would be read past its end.
    const int width = static_cast<int>(std::string(rows[0]).size());
    QImage image(width, static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, rows[y][x] == '#' ? qRgb(0, 0, 0) : qRgb(200, 30, 40));
    return image;
}

class RegionCases : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionCases, CutsEveryPixelOfTheTopLeftColour) {
    const RegionCase& c = GetParam();
    const QImage image = Picture(c.rows);
    // Starts from the full picture and takes away the listed rectangles, so a case names only what
    // is missing. QRegion compares the area covered, so it does not matter how either side was
    // assembled.
    QRegion expected(image.rect());
    for (const QRect& r : c.cut)
        expected -= r;
    EXPECT_EQ(TMainForm::CreateRegionFromBitmap(image), expected);
}

// Rectangles are x, y, width, height. In the first picture, "#..##" loses x 0 and x 3 to 4, and
// "....#" loses x 4: 4 of 15 pixels go and 11 stay.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RegionCases,
    ::testing::Values(
        RegionCase{"RoundedCornersAndARunAtTheRightEdge",
                   {"#..##", "....#", "....."},
                   {{0, 0, 1, 1}, {3, 0, 2, 1}, {4, 1, 1, 1}}},
        RegionCase{"InnerPixelsOfTheColourAreCutToo",
                   {"#...", ".##.", "...#"},
                   {{0, 0, 1, 1}, {1, 1, 2, 1}, {3, 2, 1, 1}}},
        RegionCase{"AllOfThatColourLeavesNothing", {"###", "###"}, {{0, 0, 3, 2}}},
        // The top-left pixel is always of its own colour: with no other like it, only it goes.
        RegionCase{"OnlyTheTopLeftPixel", {"#..", "...", "..."}, {{0, 0, 1, 1}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Region, ComparesAllThreeColourBytes) {
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 20, 30));
    image.setPixel(1, 0, qRgb(10, 20, 31));  // differs in blue only
    image.setPixel(2, 0, qRgb(11, 20, 30));  // differs in red only
    // Pixels 1 and 2 are each one step away from the top-left colour and must both stay, so the
    // comparison allows no tolerance. Only x 0 is cut, leaving a region 2 wide from x 1.
    EXPECT_EQ(TMainForm::CreateRegionFromBitmap(image), QRegion(1, 0, 2, 1));
}

TEST_F(TrayMenu, WindowIsCutToItsBackgroundAndDragsByItsOwnSurface) {
    TMainForm form;
    form.FormCreate();
    const QImage background = form.imgBackground->pixmap().toImage();
    EXPECT_EQ(form.mask(), TMainForm::CreateRegionFromBitmap(background));
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0))) << "the corner is of the top-left colour";
    EXPECT_TRUE(form.mask().contains(QPoint(250, 150)));

    form.show();
    const QPoint start = form.pos();
    // Plays a whole drag of 30 right and 20 down. The press goes to the child under the mouse, and
    // reaches the form only if that child ignores it; move and release go to the form directly.
    const auto drag = [&form](QWidget* target, QPoint at) {
        const QPoint global = target->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // The local position is worked out before the form moves. The left button is given as held
        // but not as the cause of the event, as Qt reports a move during a drag.
        QMouseEvent move(QEvent::MouseMove, form.mapFromGlobal(global + QPoint(30, 20)),
                         global + QPoint(30, 20), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global + QPoint(30, 20), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &release);
    };

    // A panel's surface answers its own clicks: no move.
    drag(form.pnlConnecting, QPoint(300, 100));
    // The form still received a move with the left button held, so it must start a drag only from
    // a press of its own.
    EXPECT_EQ(form.pos(), start);
    // The background picture belongs to the window: the window follows the mouse.
    drag(form.imgBackground, QPoint(250, 30));
    EXPECT_EQ(form.pos(), start + QPoint(30, 20));
}

}  // namespace
