// Plug detection and the plug-in sequence end to end: the real window under the offscreen
// platform, virtual pedometers through the real driver library and their notices through the
// simulator folder's watch, the real podservice on 127.0.0.1. Boxes, pauses and the clock go
// through the platform seams; the detection timer is driven by calling its handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/model_images.h"
#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/locale_format.h"
#include "platform/message_box.h"
#include "platform/message_box_form.h"
#include "platform/shell_services.h"
#include "session/error_dialog.h"
#include "tests/support/device_test_support.h"
#include "tests/support/podservice_process.h"
#include "tests/support/temp_home.h"
#include "window/main_form.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::Podservice;

// The two notice codes that move the presence flag: an arrival sets it, a removal clears it.
// Another code, such as the 0x0007 in the notices test below, leaves the flag and the recorded ids
// as they were.
constexpr std::uint32_t kArrival = 0x8000;
constexpr std::uint32_t kRemoval = 0x8004;

// Message boxes answered OK; `during` runs inside each, as ticks do under a modal box.
class AnsweringBoxes final : public platform::MessageBoxes {
  public:
    // Installing returns the handler that was active before; the destructor puts it back, so the
    // object takes over the boxes exactly for its own lifetime.
    AnsweringBoxes() : previous_(platform::InstallMessageBoxes(this)) {}
    ~AnsweringBoxes() override { platform::InstallMessageBoxes(previous_); }
    platform::MessageResult Show(const platform::MessageBoxRequest& request) override {
        // Recorded before `during` runs, so a box opened from inside `during` is listed after the
        // one it interrupts. Such a nested box runs `during` as well.
        shown_.push_back(request);
        if (during)
            during();
        // The answer comes from the request's own button set, so a caller gets a button that its
        // box really offered.
        return platform::FirstButtonOf(request.buttons);
    }
    std::function<void()> during;
    std::vector<platform::MessageBoxRequest> shown_;

  private:
    // Not owned, just kept for the destructor to reinstall.
    platform::MessageBoxes* previous_;
};

// Holds everything a plug-in run needs around one window. A test starts the window, changes the
// simulated bus with Plug or Unplug, which waits for the notice, and then calls Tick to let the
// window act on it. Log, boxes and panels are examined after the tick.
class PlugInTest : public ::testing::Test {
  protected:
    // The seams and the settings file are in place before any window exists, because the window is
    // built later, in Start. The service comes first, in the initializer, as its port goes into
    // that file.
    PlugInTest() : service_(home_.Root()) {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
        platform::InstallClock(&clock_);
        platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd.MM.yy", ".", ":"});
        UseServiceAt(service_.Port());
    }
    // The window goes first, while the clock, the library override and the date format it may use
    // still stand. The overrides and the log level are global and would otherwise carry over into
    // the next test.
    ~PlugInTest() override {
        form_.reset();
        platform::OverrideDateTimeFormat(std::nullopt);
        platform::InstallClock(nullptr);
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        DBG_LVL = 2;
    }

    // Has to come before Start, so that the window finds the address when it is created. A test
    // may call it again to name another port. The tests look for DEBUG lines in the log, hence the
    // DebugLevel entry.
    void UseServiceAt(int port) {
        home_.MakeUserFolder();
        testing_support::WriteFile(
            home_.UserFolder() + "/PodManager.ini",
            "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" + std::to_string(port) +
                "\n[Program Settings]\nDebugLevel=3\n");
    }
    // The window as the program starts it; its own timer stays off, the test ticks.
    TMainForm& Start() {
        form_.emplace();
        form_->FormCreate();
        // Stopped after FormCreate, so that nothing in the set-up can leave it running.
        // WaitForPresence processes Qt events, and a live timer would fire there and start a
        // session before the test asks for it.
        form_->tmrDetectUSBChanges->stop();
        balloons_.emplace();  // after the window's own services, to see its balloons
        return *form_;
    }
    // Until the folder watch has told the window what `podsim` did.
    void WaitForPresence(bool present) {
        // The watch delivers its notice through the Qt event loop, so waiting means processing
        // events. The loop ends as soon as the flag has the wanted value, or after 20 seconds.
        QElapsedTimer waited;
        waited.start();
        while (form_->Session.WM_PodPluggedIn != present && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // A failed ASSERT leaves just this helper; Plug or Unplug and the test behind it carry on,
        // with the failure recorded.
        ASSERT_EQ(form_->Session.WM_PodPluggedIn, present) << "no notice from the folder watch";
    }
    // The arguments begin with the simulated device's name, followed by options, as in "pod
    // --model RM270". On return the arrival is noted but no session exists: that takes a Tick.
    void Plug(const std::string& arguments) {
        bus_.Podsim("plug " + arguments);
        WaitForPresence(true);
    }
    void Unplug(const std::string& name) {
        bus_.Podsim("unplug " + name);
        WaitForPresence(false);
    }
    // Calls the timer's handler directly, so the whole plug-in or unplug sequence has run when it
    // returns and its results can be checked on the next line.
    void Tick() { form_->tmrDetectUSBChangesTimer(); }
    // The log since the last call, without timestamps.
    std::vector<std::string> TakeLog() {
        // Reads the complete file and hands out the lines past seen_: with seen_ at 40 and 55
        // lines in the file, it returns 15 and moves seen_ to 55. Tests also call it for that move
        // alone, to drop what came before the step they measure.
        const std::vector<std::string> all =
            device_testing::LogLines(home_.UserFolder() + "/PodManager.log");
        // The minimum keeps the start inside the vector should the file hold fewer lines than were
        // already handed out; the result is then empty.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())),
                                       all.end());
        seen_ = all.size();
        return fresh;
    }
    // Compares the beginning of the line, level included, so "INFO | SetupDevice" does not count a
    // line that merely mentions SetupDevice further on.
    static long Count(const std::vector<std::string>& lines, const std::string& start) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    }
    // The serial each serial check sent names, in order, from the requests the log keeps.
    std::vector<std::string> CheckedSerials() const {
        // Reads the log from its beginning, independent of TakeLog and seen_, so it reports the
        // checks of the whole test so far.
        const std::string log = testing_support::ReadFile(home_.UserFolder() + "/PodManager.log");
        const std::string request = "CheckSerialNumber - request:", open = "<serial_number>";
        std::vector<std::string> serials;
        for (auto at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) {
            const auto tag = log.find(open, at);
            // With no tag after this request there is none after a later one either, so the search
            // can end.
            if (tag == std::string::npos)
                break;
            const auto from = tag + open.size();
            // Takes the text between the tag and the next '<':
            // "<serial_number>KT410123456789</serial_number>" yields KT410123456789.
            serials.push_back(log.substr(from, log.find('<', from) - from));
        }
        return serials;
    }
    // Proves that the window can be drawn and saved in this state; the pixels are not compared
    // with anything. The state replaces %1 in the file name.
    void Grab(const char* state) {
        const QString file = QString::fromStdString(home_.Root() + "/session-%1.png").arg(state);
        ASSERT_TRUE(form_->grab().save(file));
    }
    // Idle needs both flags down: PodPluggedIn is the session, WM_PodPluggedIn the noticed
    // arrival. If the second stayed set, the next tick would begin a new attempt.
    void ExpectIdle() {
        EXPECT_FALSE(form_->isVisible());
        EXPECT_FALSE(form_->Session.PodPluggedIn);
        EXPECT_FALSE(form_->Session.WM_PodPluggedIn);
        EXPECT_FALSE(form_->btnClose->isEnabled());
        EXPECT_FALSE(form_->mnuSerialNumber->isEnabled());
    }
    // Expects exactly one box since the list was last empty, so a test with several failures
    // clears shown_ in between. The number must be one that has a dialog, as the result is
    // dereferenced.
    void ExpectErrorDialog(int number) {
        ASSERT_EQ(boxes_.shown_.size(), 1u);
        const auto dialog = workflow::ErrorDialogFor(number);
        EXPECT_EQ(boxes_.shown_[0].caption, dialog->Caption);
        EXPECT_EQ(boxes_.shown_[0].text, dialog->Text);
        ExpectIdle();
        // Start stopped this timer, so finding it active shows that the failure path started it.
        EXPECT_TRUE(form_->tmrDetectUSBChanges->isActive()) << "the dialog turns it on again";
    }

    // Members are built in this order and destroyed in reverse: the home folder precedes the
    // service that runs in it, and the bus precedes the window that listens to it. Keep that order
    // when adding members.
    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;  // RMDLL_SIMULATOR set before the window starts
    Podservice service_;
    // A fixed date makes the label predictable: with the format dd.MM.yy it reads 22.12.10.
    platform::FixedClock clock_{{2010, 12, 22, 10, 30, 0}};
    // Keeps the pauses the sequence asks for as text, such as "sleep 250", for the tests to look
    // up.
    platform::RecordingEventLoop loop_;
    AnsweringBoxes boxes_;
    // Receives the service's messages that come in a box of their own, apart from the plain
    // message boxes in boxes_.
    ScriptedMessageBoxForms forms_;
    // Optional, so that the constructor can prepare the seams first and the destructor can remove
    // the window before them.
    std::optional<TMainForm> form_;
    std::optional<platform::RecordingShellServices> balloons_;
    // How many log lines TakeLog has already handed out.
    std::size_t seen_ = 0;
};

// Follows one pedometer through both outcomes of the serial check: unknown, which leads to the
// pairing panel, and paired, which leads to the download panel and then the messages due.
TEST_F(PlugInTest, UnknownDevicePairsThenAReplugIsReadyWithTheMessagesAfter) {
    TMainForm& form = Start();
    EXPECT_THAT(TakeLog(), Contains("INFO | Init - device notices from simulator"));

    Plug("pod --model RM270 --serial RM2700000004711");
    // Drops the pauses recorded so far, so the "sleep 250" found below belongs to this tick.
    loop_.Clear();
    Tick();
    EXPECT_TRUE(form.Session.PodPluggedIn);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.pnlPairing->isVisible());
    EXPECT_TRUE(form.btnRegister->isVisible());
    EXPECT_FALSE(form.btnDownload->isVisible());
    EXPECT_EQ(form.focusWidget(), form.txtUserName);
    EXPECT_TRUE(form.btnClose->isEnabled());
    EXPECT_THAT(loop_.Calls(), Contains("sleep 250"));
    const std::vector<std::string> plugged = TakeLog();
    // The product id is logged without its leading zero: PID_010D in a device path becomes 10D,
    // while the vendor id 0FDE keeps its own.
    EXPECT_THAT(plugged, Contains("DEBUG | PodPlugged - sVID:0FDE sPID:10D"));
    EXPECT_THAT(plugged, Contains("INFO | SetupDevice - DeviceModelName: RM270"));
    Grab("pairing");

    // Pair as the register button does, then the device goes out and in again.
    service_.Run("add-user " + service_.Db() + " alice", "pw");
    ASSERT_TRUE(form.Session.ServiceClient.PairDevice("alice", "pw"));
    Unplug("pod");
    Tick();
    ExpectIdle();
    EXPECT_THAT(TakeLog(), Contains("DEBUG | PodUnPlugged - sVID:0FDE sPID:10D"));

    // Two messages that differ in kind: the one without --kind is expected in a box, the one with
    // --kind 1 as a balloon. They are added while the device is out, so that the next session is
    // the one to fetch them.
    service_.Run("add-message " + service_.Db() + " --id news --text 'Hello all' --remind 1");
    service_.Run("add-message " + service_.Db() + " --id tip --text 'A tip' --remind 1 --kind 1");
    // No serial is given this time: the ready panel depends on the pod still holding the number it
    // was paired under.
    Plug("pod --model RM270");
    Tick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.pnlReadyForDownload->isVisible());
    EXPECT_FALSE(form.pnlPairing->isVisible());
    EXPECT_TRUE(form.btnDownload->isVisible());
    EXPECT_EQ(form.focusWidget(), form.btnDownload);
    EXPECT_EQ(form.lblProcessing->text().toStdString(),
              appstrings::Text(appstrings::SMsgReadyToUpload));
    EXPECT_EQ(form.lblDate->text().toStdString(),
              appstrings::Text(appstrings::SLabelDate) + ": 22.12.10");
    EXPECT_TRUE(form.btnClose->isEnabled());
    EXPECT_TRUE(form.mnuSerialNumber->isEnabled());
    EXPECT_TRUE(form.mnuResetDataFlags->isEnabled());
    ASSERT_EQ(forms_.Boxes().size(), 1u);
    EXPECT_EQ(forms_.Boxes()[0].text, "Hello all");
    EXPECT_THAT(balloons_->Calls(), ElementsAre(HasSubstr("Msg #tip: A tip")));
    EXPECT_THAT(boxes_.shown_, IsEmpty());
    Grab("ready");

    // More ticks and the device's further notices change nothing of the session.
    TakeLog();
    // A second arrival for the same device, under another collection of it (COL02). The running
    // session must absorb it: two more ticks have to log no further set-up.
    form.WMDeviceChange(kArrival, "\\\\?\\HID#VID_0FDE&PID_010D&COL02#7&1&0001#{4d1e55b2}");
    Tick();
    Tick();
    EXPECT_EQ(Count(TakeLog(), "INFO | SetupDevice"), 0);

    form.ShowConnecting();  // the state the sequence passes through, for the picture
    Grab("connecting");
}

// Closing clears the noticed arrival together with the session. The ticks that follow therefore
// find nothing to do, although the device is still in, until a new arrival sets the flag.
TEST_F(PlugInTest, CloseButtonEndsTheSessionUntilTheDeviceIsPluggedAgain) {
    TMainForm& form = Start();
    Plug("pod --model RM270");
    Tick();
    ASSERT_TRUE(form.Session.PodPluggedIn);
    form.btnClose->click();
    ExpectIdle();
    TakeLog();
    Tick();
    Tick();
    EXPECT_EQ(Count(TakeLog(), "DEBUG | PodPlugged"), 0) << "the device is in, but no replug";
    Unplug("pod");
    Plug("pod --model RM270");
    Tick();
    EXPECT_TRUE(form.Session.PodPluggedIn);
    EXPECT_TRUE(form.isVisible());
}

// A refused open leaves the session off but the arrival flag set, and that flag is what makes the
// next tick try again.
TEST_F(PlugInTest, DeviceThatDoesNotOpenYetIsTriedAtEveryTick) {
    TMainForm& form = Start();
    bus_.Podsim("plug pod --model RM270");
    // Set before the first tick, since the device is opened during the tick and not when its
    // notice arrives.
    bus_.Podsim("set pod refuse_open=1");
    WaitForPresence(true);
    TakeLog();
    Tick();
    Tick();
    EXPECT_FALSE(form.Session.PodPluggedIn);
    EXPECT_TRUE(form.Session.WM_PodPluggedIn);
    EXPECT_FALSE(form.isVisible());
    // Two ticks, two set-ups: the retry runs the sequence from its beginning.
    EXPECT_EQ(Count(TakeLog(), "INFO | SetupDevice - DeviceModelName: RM270"), 2);
    EXPECT_THAT(boxes_.shown_, IsEmpty()) << "not opening yet is no failure";
    bus_.Podsim("set pod refuse_open=0");
    Tick();
    EXPECT_TRUE(form.Session.PodPluggedIn);
    EXPECT_TRUE(form.isVisible());
}

// First a KT410 that needs a serial while the service issues them, then another one while issuing
// is switched off, which must end in dialog 5005.
TEST_F(PlugInTest, KT410WithTheFactorySerialGetsOneAndThenThe5005Case) {
    TMainForm& form = Start();
    // After the start, which writes the first run's WelomeMsg=0.
    const std::string ini = testing_support::ReadFile(home_.UserFolder() + "/PodManager.ini");
    ASSERT_EQ(form.DeviceUsed, 1) << "the configuration names the RM270";
    // Fixes the next number issued, so the full serial is known beforehand: KT410 followed by
    // 123456789.
    service_.Run("set " + service_.Db() + " next-serial 123456789");
    Plug("kt --model KT410");
    Tick();
    EXPECT_EQ(form.DeviceUsed, 2);
    EXPECT_EQ(form.DeviceModelName, "KT410");
    EXPECT_TRUE(form.pnlPairing->isVisible()) << "a new serial is not known yet";
    // The number the service issued is in the device now, and the check asked about it.
    EXPECT_EQ(form.Session.ORVDevice->GetSerialNumber(), "KT410123456789");
    EXPECT_THAT(CheckedSerials(), ElementsAre("KT410123456789"));
    // DeviceUsed went from 1 to 2 in memory alone; the settings file must still match the copy
    // read after the start.
    EXPECT_EQ(testing_support::ReadFile(home_.UserFolder() + "/PodManager.ini"), ini)
        << "the plugged model is not written back";
    struct Place {
        QLabel* label;
        ModelPicture picture;
    };
    for (const Place& place : {Place{form.imgDoNotDisconnect, ModelPicture::DoNotDisconnect},
                               Place{form.imgQuestion, ModelPicture::Question},
                               Place{form.imgVorbix, ModelPicture::Device},
                               Place{form.imgVorbixIcon, ModelPicture::Device},
                               Place{form.imgUploadComplete, ModelPicture::UploadComplete}}) {
        // The 2 is the value DeviceUsed took for the KT410. Both sides are converted to one pixel
        // format because QImage's comparison also covers the format, which may differ between a
        // loaded file and a pixmap.
        const QImage expected = QImage(ModelImagePath(2, place.picture));
        EXPECT_EQ(place.label->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                  expected.convertToFormat(QImage::Format_RGB32))
            << place.label->objectName().toStdString();
    }

    Unplug("kt");
    Tick();
    service_.Run("set " + service_.Db() + " serial-generation off");
    // With a message waiting, the empty forms_ at the end proves that the failure held it back,
    // rather than that there was nothing to show.
    service_.Run("add-message " + service_.Db() + " --id news --text 'Hello all' --remind 1");
    // A device with a new name, since kt already holds an issued serial and would not ask for
    // another.
    Plug("kt2 --model KT410");
    Tick();
    ExpectErrorDialog(5005);
    EXPECT_THAT(TakeLog(), Contains(StartsWith("ERROR | PodPlugged - Error: 5005")));
    EXPECT_THAT(forms_.Boxes(), IsEmpty()) << "no messages after a failure";
}

// A device that stores the halves of each serial byte as given reads the issued number back
// otherwise; the check names what the device holds, which the service never issued.
TEST_F(PlugInTest, KT410ThatReadsItsNewSerialBackOtherwiseIsCheckedByWhatItHolds) {
    TMainForm& form = Start();
    service_.Run("set " + service_.Db() + " next-serial 123456789");
    Plug("kt --model KT410");
    // Has to be set between the arrival and the tick, because the new serial is written and read
    // back during the tick.
    bus_.Podsim("set kt swap_serial=0");
    Tick();
    ASSERT_EQ(form.DeviceModelName, "KT410");
    // Read from the device itself, this is the reference for the check below. The two inequalities
    // confirm that a number was written and that it came back changed.
    const std::string held = form.Session.ORVDevice->GetSerialNumber();
    EXPECT_NE(held, "KT410123456789");
    EXPECT_NE(held, "KT410000000000");
    EXPECT_THAT(CheckedSerials(), ElementsAre(held));
    EXPECT_TRUE(form.pnlPairing->isVisible());
    EXPECT_THAT(boxes_.shown_, IsEmpty());
}

TEST_F(PlugInTest, ServiceDownShowsTheConnectionText) {
    // Replaces the address the fixture wrote, before the window is created. Nothing listens on
    // this port, so the request fails in transport instead of getting an answer.
    UseServiceAt(testing_support::ClosedPort());
    TMainForm& form = Start();
    Plug("pod --model RM270");
    Tick();
    ExpectErrorDialog(5001);
    EXPECT_THAT(boxes_.shown_[0].text, HasSubstr(appstrings::Text(appstrings::SMsgConnErrorIntro)));
    EXPECT_THAT(TakeLog(), Contains(StartsWith("ERROR | PodPlugged - Error: 5001: POST http://")));
    EXPECT_FALSE(form.Session.PodPluggedIn);
}

// Both failures carry a text but no number. The user sees dialog 5003 for either, while the log
// keeps the original text, which is how the two cases can be told apart.
TEST_F(PlugInTest, FailureWithoutANumberShowsTheDeviceText) {
    struct Case {
        const char* knobs;
        std::string original;  // what the log keeps
    };
    const Case cases[] = {
        {"fail_writes=1", appstrings::Text(appstrings::SMsgDeviceReadError)},
        {"serial=XY2700000000001", "Error Message"},
    };
    TMainForm& form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        // ExpectErrorDialog wants a single box, so the one from the previous round has to go.
        boxes_.shown_.clear();
        bus_.Podsim("plug pod --model RM270");
        // The setting is made after the plug, which creates the device, and before the tick, which
        // first reads from it and writes to it.
        bus_.Podsim(std::string("set pod ") + c.knobs);
        WaitForPresence(true);
        TakeLog();
        Tick();
        ExpectErrorDialog(5003);
        EXPECT_THAT(TakeLog(), Contains(StartsWith("ERROR | PodPlugged - Error: " + c.original)));
        Unplug("pod");
        // The simulated device keeps its settings under its name, so they are put back before the
        // next round plugs it again.
        bus_.Podsim("set pod fail_writes=0 serial=RM2700000000001");
    }
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PlugInTest, MissingDriverLibraryIsOneBoxAndNoSetupUnderIt) {
    TMainForm& form = Start();
    // The library goes missing after start-up, so the box comes from the sequence's set-up.
    platform::OverrideLibraryLocation(kDriverLibraryName, home_.Root() + "/no-such/librmdll.so");
    Plug("pod --model RM270");
    TakeLog();
    int ticksUnderTheBox = 0;
    // The tick inside the box re-enters the handler while the outer tick is still waiting for Show
    // to return.
    boxes_.during = [&] {
        ++ticksUnderTheBox;
        Tick();  // a tick that comes while the box is open
    };
    Tick();
    Tick();
    Tick();
    ASSERT_EQ(boxes_.shown_.size(), 1u) << "once per run";
    EXPECT_EQ(boxes_.shown_[0].text, appstrings::Text(appstrings::SMsgDriverLoadError));
    EXPECT_EQ(ticksUnderTheBox, 1);
    const std::vector<std::string> log = TakeLog();
    // The handler runs four times, three times from the test and once under the box, yet three
    // set-ups are logged. Each of the three fails to load the library, but the box appears for the
    // first one alone.
    EXPECT_EQ(Count(log, "DEBUG | PodPlugged"), 3) << "the tick under the box returned at once";
    EXPECT_EQ(Count(log, "INFO | SetupDevice - DeviceModelName: RM270"), 3);
    EXPECT_EQ(Count(log, "ERROR | ORVDeviceClass.Create - cannot load"), 3);
    EXPECT_FALSE(form.Session.PodPluggedIn);
    EXPECT_TRUE(form.Session.WM_PodPluggedIn) << "still arrived: the next tick tries again";
    EXPECT_FALSE(form.isVisible());
}

// Direct notices: which paths count as ours, and what the flags make of them at the tick.
TEST_F(PlugInTest, NoticesRecordOnlyOurDevices) {
    struct Case {
        std::uint32_t code;
        const char* path;
        bool present;
        const char* vid;  // what fsVID/fsPID keep; "" when nothing changes
        const char* pid;
    };
    // The vendor and product are recognised in either letter case, and the vendor id is kept as
    // the path spells it. Other vendors, a path in another form, an empty path and a foreign code
    // change nothing. A removal records the ids too, while it clears the flag.
    const Case cases[] = {
        {kArrival, "\\\\?\\HID#VID_0FDE&PID_010D#7&1&0000#{4d1e55b2}", true, "0FDE", "10D"},
        {kArrival, "\\\\?\\hid#vid_0fde&pid_0106&col01#7&1&0000#{4d1e55b2}", true, "0fde", "106"},
        {kArrival, "\\\\?\\HID#VID_046D&PID_C52B#7&1&0000#{4d1e55b2}", false, "", ""},
        {kArrival, "\\\\?\\HID#{00001124-0000}_VID&0002046d_PID&b342#8&2&0#{4d1e}", false, "", ""},
        {kArrival, "", false, "", ""},
        {0x0007, "\\\\?\\HID#VID_0FDE&PID_010D#7&1&0000#{4d1e55b2}", false, "", ""},
        {kRemoval, "\\\\?\\HID#VID_0FDE&PID_0106#7&1&0000#{4d1e55b2}", false, "0FDE", "106"},
    };
    TMainForm& form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Begins with the flag opposite to what an accepted notice makes of it: set before a
        // removal, clear otherwise. An accepted notice thus shows as a change, and an ignored one
        // leaves it clear.
        form.Session.WM_PodPluggedIn = c.code == kRemoval;
        // Emptied so that ids left by the previous case cannot pass for those of this one.
        form.Session.fsVID.clear();
        form.Session.fsPID.clear();
        form.WMDeviceChange(c.code, c.path);
        EXPECT_EQ(form.Session.WM_PodPluggedIn, c.present);
        EXPECT_EQ(form.Session.fsVID, c.vid);
        EXPECT_EQ(form.Session.fsPID, c.pid);
    }
    EXPECT_THAT(boxes_.shown_, IsEmpty());

    // In and out before the tick: no session.
    form.Session.WM_PodPluggedIn = false;
    TakeLog();
    form.WMDeviceChange(kArrival, "\\\\?\\HID#VID_0FDE&PID_010D#7&1&0000#{4d1e55b2}");
    // The flag holds the latest state and does not queue notices: after the removal it is clear
    // again, and the tick sees no sign of the arrival.
    form.WMDeviceChange(kRemoval, "\\\\?\\HID#VID_0FDE&PID_010D#7&1&0000#{4d1e55b2}");
    Tick();
    EXPECT_THAT(TakeLog(), Not(Contains(HasSubstr("PodPlugged"))));
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
