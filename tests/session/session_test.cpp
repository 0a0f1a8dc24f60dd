// The device session without a window: a recording front end, a virtual pedometer through the
// real driver library, and the podservice program on 127.0.0.1.

#include "session/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/logfile.h"
#include "core/models.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "tests/support/closed_port.h"
#include "tests/support/device_test_support.h"
#include "tests/support/observed_loop.h"
#include "tests/support/podservice_program.h"
#include "tests/support/temp_home.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kSerial = "RM2700000004711";

// No default branch, so a compiler can warn about an enumerator left out. The names contain no
// blank, which RecordingFrontEnd::States relies on to tell them from other events.
const char* StateName(TSessionState state) {
    switch (state) {
        case TSessionState::Idle:
            return "Idle";
        case TSessionState::Connecting:
            return "Connecting";
        case TSessionState::Pairing:
            return "Pairing";
        case TSessionState::ReadyToUpload:
            return "ReadyToUpload";
        case TSessionState::UploadingStep1:
            return "UploadingStep1";
        case TSessionState::UploadingStep2:
            return "UploadingStep2";
        case TSessionState::UploadComplete:
            return "UploadComplete";
    }
    return "?";
}

// What the session told its front end, in order.
class RecordingFrontEnd final : public TSessionFrontEnd {
  public:
    // Repaints where the window does: the uploading steps and the reading progress.
    void ShowState(TSessionState State) override {
        // The event is noted before the messages are processed, since whatever runs in that pass
        // adds its own events, and these must come after the state that led to them.
        events.emplace_back(StateName(State));
        if (State == TSessionState::UploadingStep1 || State == TSessionState::UploadingStep2)
            platform::ProcessMessages();
    }
    void ShowReadingProgress(int DayIndex) override {
        events.push_back("day " + std::to_string(DayIndex));
        platform::ProcessMessages();
    }
    void LoadModelImages(std::uint8_t Model) override {
        // std::to_string takes the byte as a number, not as a character: model 1 gives "images 1".
        events.push_back("images " + std::to_string(Model));
    }
    void PauseDetection(bool Paused) override { events.emplace_back(Paused ? "pause" : "resume"); }
    std::uintptr_t WindowHandle() const override { return 0; }

    // The states only, without progress, pictures and pauses.
    std::vector<std::string> States() const {
        // Entries with a blank, such as "day 3" or "images 1", are dropped, as are the two pause
        // words. A new kind of event needs a blank in its text, or it will pass for a state.
        std::vector<std::string> states;
        for (const std::string& event : events) {
            if (event.find(' ') == std::string::npos && event != "pause" && event != "resume")
                states.push_back(event);
        }
        return states;
    }

    std::vector<std::string> events;
};

// The order of the members matters. home_ comes first because the service's database and the
// settings lie in it, and session_ comes last because it works on settings_, places_ and front_
// and has to be destroyed before them. The service is already running when the constructor adds
// the user to its database.
class SessionTest : public ::testing::Test {
  protected:
    SessionTest() : service_(home_.Root() + "/service.db", home_.Root()) {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
        home_.MakeUserFolder();
        const auto added = podservice_testing::RunPodservice(
            {"add-user", "--db", testing_support::HostPath(home_.Root() + "/service.db"), "alice"},
            "s3cret\n");
        EXPECT_EQ(added.exitCode, 0) << added.err;
        UseServiceAt(service_.Port());
    }
    ~SessionTest() override {
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
    }

    void UseServiceAt(int port) {
        // Replaces the user's settings file and loads it into the settings the session already
        // refers to, so a new port takes effect without a new session. It has to be called before
        // the arrival that is to use it.
        testing_support::WriteFile(places_.UserFolderFile,
                                   "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                                       std::to_string(port) + "\n");
        static_cast<void>(LoadConfiguration(places_, settings_));
    }
    // Puts the device on the simulated bus only. The session learns nothing of it until Arrive.
    // The flags are one character per day, "1" for a day already uploaded.
    void Plug(const std::string& flags = "00000000000000") {
        bus_.Podsim(std::string("plug pod --model RM270 --serial ") + kSerial + " --flags " +
                    flags);
    }
    // The notice of an RM270 arriving or leaving, and the tick after it.
    void Arrive() {
        // The notice only records the arrival in WM_PodPluggedIn; the connection is made in the
        // tick that follows.
        session_.PodArrival("0FDE", "10D");
        session_.DetectionTick();
    }
    void Leave() {
        session_.PodRemoval("0FDE", "10D");
        session_.DetectionTick();
    }
    std::string Flags() const {
        const nlohmann::json device = nlohmann::json::parse(bus_.Podsim("show pod"));
        // The fourteen day flags, then "+" or "-" for today, which the simulator reports
        // separately.
        return device["flags"].get<std::string>() + (device["flag_today"].get<bool>() ? "+" : "-");
    }

    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
    podservice_testing::ServingProcess service_;
    platform::ScriptedMessageBoxes boxes_;
    platform::RecordingShellServices shell_;
    testing_support::ObservedLoop loop_;
    TIniPlaces places_ = home_.IniPlaces();
    TSettings settings_;
    RecordingFrontEnd front_;
    TSession session_{settings_, places_, front_};
};

TEST_F(SessionTest, AnUnknownDeviceIsPairedAndThenReadyAtEveryPlugIn) {
    Plug();
    Arrive();
    EXPECT_THAT(front_.events, ElementsAre("images 1", "Connecting", "Pairing"));
    EXPECT_TRUE(session_.PodPluggedIn);
    EXPECT_EQ(settings_.DeviceModelName, "RM270");

    // A refusal keeps the pairing panel; blanks around the name are not the service's business.
    EXPECT_EQ(session_.RegisterDevice("alice", "wrong"), TPairingOutcome::Refused);
    ASSERT_EQ(boxes_.Shown().size(), 1U);
    EXPECT_EQ(boxes_.Shown()[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(session_.RegisterDevice("  alice\t", " s3cret "), TPairingOutcome::Paired);
    EXPECT_EQ(front_.States().back(), "ReadyToUpload");

    // Clears the arrival as well as the connection. The device is still on the bus, yet the next
    // tick starts nothing, because a session begins with a notice and not with the device's
    // presence.
    session_.ResetToIdle();
    EXPECT_FALSE(session_.PodPluggedIn);
    EXPECT_FALSE(session_.WM_PodPluggedIn);
    front_.events.clear();
    session_.DetectionTick();
    EXPECT_THAT(front_.events, IsEmpty()) << "no new session without a new arrival";
    // The service knows the serial number by now, so the Pairing state is passed over.
    Arrive();
    EXPECT_THAT(front_.States(), ElementsAre("Connecting", "ReadyToUpload"));
}

TEST_F(SessionTest, AnArrivalUnderARunningUploadWaitsForItsEnd) {
    Plug();
    Arrive();
    ASSERT_EQ(session_.RegisterDevice("alice", "s3cret"), TPairingOutcome::Paired);

    // The user pulls the cable and plugs it back in while the upload runs: the unplug ends the
    // session at once, the plug-in waits for the upload.
    bool replugged = false;
    // Called at each pass of the loop, here from inside the upload when the front end processes
    // messages.
    loop_.onPass = [&] {
        if (replugged)
            return;
        // Set before Leave and Arrive, so that a pass they cause themselves returns at once
        // instead of starting the replug again.
        replugged = true;
        Leave();
        EXPECT_EQ(front_.States().back(), "Idle");
        Arrive();
        EXPECT_FALSE(session_.PodPluggedIn);
        EXPECT_TRUE(session_.WM_PodPluggedIn) << "the arrival is kept for later";
    };
    front_.events.clear();
    session_.Upload();
    // Later passes must not run the replug code, which holds references to locals of this test.
    loop_.onPass = nullptr;
    ASSERT_TRUE(replugged);
    // Idle stands between the two steps because Leave ended the session during the first. The
    // upload goes on regardless: the simulated device never left the bus, only the notices were
    // given.
    EXPECT_THAT(front_.States(),
                ElementsAre("UploadingStep1", "Idle", "UploadingStep2", "UploadComplete"));
    EXPECT_THAT(front_.events, Not(Contains("images 1"))) << "a plug-in ran under the upload";
    EXPECT_EQ(Flags(), "11111111111111+") << "every day sent and flagged, today too";
    EXPECT_THAT(boxes_.Shown(), ElementsAre(testing::Field(&platform::MessageBoxRequest::icon,
                                                           platform::MessageIcon::Information)))
        << "only the date warning";

    front_.events.clear();
    // No further notice is given here; this tick acts on the arrival kept during the upload.
    session_.DetectionTick();
    EXPECT_THAT(front_.events, Contains("images 1"));
    EXPECT_THAT(front_.States(), ElementsAre("Connecting", "ReadyToUpload"));
}

TEST_F(SessionTest, AFailureEndsInTheErrorDialogWithTheDetectionPaused) {
    UseServiceAt(testing_support::ClosedPort());
    Plug();
    Arrive();
    // Detection is paused before the reset to Idle and resumed last, so no tick can start a
    // session while the dialog is open.
    EXPECT_THAT(front_.events,
                ElementsAre("images 1", "Connecting", "pause", "Idle", "resume"));
    ASSERT_EQ(boxes_.Shown().size(), 1U);
    EXPECT_EQ(boxes_.Shown()[0].caption, "Gestionnaire Vorbix Erreur: 5001");
    EXPECT_FALSE(session_.PodPluggedIn);
    EXPECT_FALSE(session_.WM_PodPluggedIn) << "the dialog's reset clears the arrival";
}

TEST_F(SessionTest, ADeviceThatDoesNotOpenIsSetUpAgainAtEveryTick) {
    // The notice comes with nothing on the bus, so opening fails. The arrival stays recorded, and
    // each tick tries afresh: pictures loaded and a wait of 250, twice for two ticks.
    session_.PodArrival("0FDE", "10D");
    for (int tick = 0; tick < 2; ++tick)
        session_.DetectionTick();
    EXPECT_THAT(front_.events, ElementsAre("images 1", "images 1"));
    EXPECT_EQ(std::count(loop_.calls.begin(), loop_.calls.end(), "sleep 250"), 2);
    EXPECT_FALSE(session_.PodPluggedIn);
    EXPECT_TRUE(session_.WM_PodPluggedIn);
    ASSERT_NE(session_.ORVDevice, nullptr);

    Plug();
    // The device is there now, and the recorded arrival is enough to connect without a second
    // notice.
    session_.DetectionTick();
    EXPECT_TRUE(session_.PodPluggedIn);
}

// The check holds the thread until the service answers, so the window must be shown and
// painted first: the loop's pass comes between Connecting and the check. The pass changes the
// service's answer; only a check made after it sees the device as known.
TEST_F(SessionTest, TheLoopRunsOnceConnectingIsShownAndBeforeTheCheck) {
    Plug();
    int passes = 0;
    loop_.onPass = [&] {
        // Only the first pass changes the answer and adds an event; later ones just count.
        if (passes++ == 0) {
            // The device was never paired, so the service's own answer would lead to Pairing. With
            // the answer forced to "TRUE", ReadyToUpload at the end proves that the check came
            // after this pass.
            const auto set = podservice_testing::RunPodservice(
                {"fault", "--db", testing_support::HostPath(home_.Root() + "/service.db"),
                 "device_vXCheckDeviceSerialNumber", "answer", "TRUE"});
            EXPECT_EQ(set.exitCode, 0) << set.err;
            front_.events.emplace_back("pass");
        }
    };
    Arrive();
    EXPECT_THAT(front_.events, ElementsAre("images 1", "Connecting", "pass", "ReadyToUpload"));
}

}  // namespace
