// The window's upload, register and view-results buttons end to end: the real window under the
// offscreen platform, a virtual pedometer through the real driver library, and the podservice
// program on 127.0.0.1. Boxes, pauses and the browser are answered by the platform's seams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/device_factory.h"
#include "device/models.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "shell/appstrings.h"
#include "shell/inifile.h"
#include "shell/logfile.h"
#include "shell/main_form.h"
#include "tests/device/device_test_support.h"
#include "tests/support/temp_home.h"
#include "tests/tools/podservice_test_support.h"
#include "workflow/error_dialog.h"
#include "workflow/upload_core.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ReadFile;

constexpr const char* kSerial = "RM2700000004711";
constexpr const char* kSite = "http://127.0.0.1:9/results?from=podmanager";

std::string Str(const QString& text) {
    return text.toStdString();
}

// Records passes and pauses in order, never blocks, and lets a test act at a pass: the moment
// where a device-change message or a timer tick would run in the real loop.
class ObservedLoop final : public platform::EventLoop {
  public:
    ObservedLoop() : previous_(platform::InstallEventLoop(this)) {}
    ~ObservedLoop() override { platform::InstallEventLoop(previous_); }
    ObservedLoop(const ObservedLoop&) = delete;
    ObservedLoop& operator=(const ObservedLoop&) = delete;

    void ProcessMessages() override {
        calls.push_back("process");
        if (onPass)
            onPass();
    }
    void Sleep(int milliseconds) override {
        calls.push_back("sleep " + std::to_string(milliseconds));
    }

    std::vector<std::string> calls;
    std::function<void()> onPass;

  private:
    platform::EventLoop* previous_;
};

// podservice with one account, the settings pointing the window at it, and the window created
// as at start-up. InSession puts a plugged pedometer in the window the way the plug-in sequence
// leaves it.
class SessionButtons : public ::testing::Test {
  protected:
    SessionButtons() : service_(home_.Root() + "/service.db", home_.Root()) {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
        fs::create_directories(home_.UserFolder());
        Podservice({"add-user", "--db", Db(), "alice"}, "s3cret\n");
    }
    ~SessionButtons() override {
        form_.reset();
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        DBG_LVL = 2;
    }

    // `extra` goes into [Program Settings] of a new per-user file; nullopt keeps the file.
    void CreateWindow(const std::optional<std::string>& extra = "") {
        if (extra) {
            testing_support::WriteFile(
                IniPath(),
                "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" + std::to_string(service_.Port()) +
                    "\nSITEURL=" + kSite + "\n[Program Settings]\nDebugLevel=3\n" + *extra);
        }
        form_ = std::make_unique<TMainForm>();
        form_->FormCreate();
    }

    // The pedometer is plugged once; later sessions find it with the flags it has then.
    void InSession(const std::string& flags, bool paired = true) {
        if (!plugged_) {
            bus_.Podsim(std::string("plug pod --model RM270 --serial ") + kSerial + " --flags " +
                        flags);
            plugged_ = true;
        }
        TMainForm& f = *form_;
        f.ORVDevice = CreateDevice(kRM270.Number);
        f.ORVDevice->Init(0, kRM270.ProductID, kRM270.VendorID);
        ASSERT_TRUE(f.ORVDevice->IsDeviceAvilable());
        f.ServiceClient.SetDevice(f.ORVDevice.get());
        f.DeviceModelName = kRM270.Name;
        f.LoadModelImages(kRM270.Number);
        f.ShowConnecting();
        if (paired) {
            ASSERT_TRUE(f.ServiceClient.PairDevice("alice", "s3cret"));
            f.ShowReadyToUpload();
        } else {
            f.ShowPairing();
        }
        f.btnClose->setEnabled(true);
    }

    std::string Db() const { return home_.Root() + "/service.db"; }
    std::string IniPath() const { return home_.UserFolder() + "/PodManager.ini"; }
    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }
    void Podservice(const std::vector<std::string>& args, const std::string& input = "") const {
        const auto r = podservice_testing::RunPodservice(args, input);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    json Stored() const {
        const auto r =
            podservice_testing::RunPodservice({"show", "--db", Db(), "--serial", kSerial});
        return json::parse(r.out);
    }
    std::string Flags() const { return json::parse(bus_.Podsim("show pod"))["flags"]; }
    // The fromDate of each item the window sent, in the order of the requests' text.
    std::vector<std::string> SentFromDates() const {
        std::vector<std::string> dates;
        const std::string log = Log(), tag = "<fromDate>";
        for (auto at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
            dates.push_back(log.substr(at + tag.size(), 19));
        return dates;
    }
    int PausesOf(int milliseconds) const {
        return static_cast<int>(std::count(loop_.calls.begin(), loop_.calls.end(),
                                           "sleep " + std::to_string(milliseconds)));
    }
    bool UploadComplete() const {
        const TMainForm& f = *form_;
        return Str(f.lblProcessing->text()) == "Envoi terminé" && f.btnLogin->isVisible() &&
               f.focusWidget() == f.btnLogin && !f.btnDownload->isVisible() &&
               f.imgUploadComplete->isVisible() && f.ProgressBar->value() == 3;
    }

    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
    podservice_testing::ServingProcess service_;
    platform::ScriptedMessageBoxes boxes_;
    platform::RecordingShellServices shell_;
    ObservedLoop loop_;
    std::unique_ptr<TMainForm> form_;
    bool plugged_ = false;
};

struct UploadCase {
    const char* name;
    const char* flags;  // the device's 14 flags before the upload
    bool refused;       // the service answers FALSE
    int items;          // item blocks in the one request
    int pauses;         // 250 ms pauses, one per day uploaded before
    const char* flagsAfter;
};

void PrintTo(const UploadCase& c, std::ostream* out) {
    *out << c.name;
}

class UploadCases : public SessionButtons, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadCases, SendsTheUnsentDaysInOneRequestAndFlagsThemOnlyAfterTrue) {
    const UploadCase& c = GetParam();
    if (c.refused)
        Podservice({"fault", "--db", Db(), "device_vXUploadDeciveData", "answer", "FALSE"});
    CreateWindow("DateWarning=Off\n");
    InSession(c.flags);
    loop_.calls.clear();

    form_->btnDownload->click();

    EXPECT_TRUE(UploadComplete()) << "also after a refusal";
    EXPECT_TRUE(form_->PodPluggedIn);
    EXPECT_THAT(boxes_.Shown(), IsEmpty());
    const std::vector<std::string> dates = SentFromDates();
    ASSERT_EQ(dates.size(), static_cast<std::size_t>(c.items)) << "one request";
    EXPECT_EQ(dates.front(), workflow::FromDateOf(platform::CurrentClock().Now(), 0))
        << "today first";
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend())) << "then back in time";
    EXPECT_EQ(PausesOf(250), c.pauses);
    EXPECT_EQ(Flags(), c.flagsAfter);
    EXPECT_EQ(json::parse(bus_.Podsim("show pod"))["flag_today"], !c.refused);
    EXPECT_EQ(Stored()["uploads"].size(), c.refused ? 0u : static_cast<std::size_t>(c.items));
    // The labels' message-loop passes: step 1, each of the 15 days, step 2.
    EXPECT_GE(std::count(loop_.calls.begin(), loop_.calls.end(), "process"), 17);
    EXPECT_THAT(Log(), Not(HasSubstr("Error on upload")));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UploadCases,
    ::testing::Values(UploadCase{"FreshDevice", "00000000000000", false, 15, 0, "11111111111111"},
                      UploadCase{"AllFlagsSet", "11111111111111", false, 1, 14, "11111111111111"},
                      UploadCase{"SomeFlagsSet", "10100000000001", false, 12, 3, "11111111111111"},
                      UploadCase{"Refused", "00110000000000", true, 13, 2, "00110000000000"}),
    [](const ::testing::TestParamInfo<UploadCase>& param) {
        return std::string(param.param.name);
    });

TEST_F(SessionButtons, FreshUploadEndsInUploadCompleteAndViewResultsOpensTheSite) {
    CreateWindow();
    InSession("00000000000000");
    form_->btnDownload->click();
    ASSERT_TRUE(UploadComplete());

    form_->btnLogin->click();
    EXPECT_THAT(shell_.Calls(), ::testing::ElementsAre(std::string("url ") + kSite))
        << "the address exactly as configured";
    EXPECT_TRUE(UploadComplete()) << "view results changes no state";
}

// The first upload of a user asks to check the clock, once; a lower-case "on" is not "On".
TEST_F(SessionButtons, DateWarningOnlyOnceAndNotForLowerCaseOn) {
    const std::string ini = IniPath();
    CreateWindow();
    InSession("11111111111111");
    form_->btnDownload->click();
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0],
              (platform::MessageBoxRequest{appstrings::Text(appstrings::SMsgCheckDateTime),
                                           "Gestionnaire Vorbix Message d'information",
                                           platform::MessageButtons::Ok,
                                           platform::MessageIcon::Information}));
    EXPECT_THAT(ReadFile(ini), HasSubstr("DateWarning=Off"));
    EXPECT_TRUE(UploadComplete());

    // The next session of the same program, and a new start reading the file.
    form_->btnClose->click();
    InSession("11111111111111");
    form_->btnDownload->click();
    form_.reset();
    CreateWindow(std::nullopt);
    InSession("11111111111111");
    form_->btnDownload->click();
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_TRUE(UploadComplete());

    form_.reset();
    CreateWindow("DateWarning=on\n");
    const std::string before = ReadFile(ini);
    InSession("11111111111111");
    form_->btnDownload->click();
    EXPECT_TRUE(UploadComplete());
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(ReadFile(ini), before) << "nothing is written";
}

// The tick after an unplug hides the window while the upload runs; the next device command
// fails and the upload ends in the error dialog, with nothing sent and no flag changed.
TEST_F(SessionButtons, UnplugDuringTheUploadEndsIn5004WithNoFlagChanged) {
    CreateWindow("DateWarning=Off\n");
    InSession("00000000000000");
    bool unplugged = false;
    loop_.onPass = [&] {
        if (!unplugged && Str(form_->lblProcessing->text()).ends_with(" - 40%")) {
            unplugged = true;
            bus_.Podsim("unplug pod");
            form_->ResetToIdle();  // what the detection timer does at its next tick
        }
    };
    form_->btnDownload->click();

    ASSERT_TRUE(unplugged);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].caption, "Gestionnaire Vorbix Erreur: 5004");
    EXPECT_EQ(boxes_.Shown()[0].text, workflow::ErrorDialogFor(5004)->Text);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->PodPluggedIn);
    EXPECT_THAT(Log(), HasSubstr("ERROR | Error on upload: 5003"));
    EXPECT_THAT(SentFromDates(), IsEmpty()) << "no request";
    EXPECT_EQ(Flags(), "00000000000000");
    EXPECT_EQ(json::parse(bus_.Podsim("show pod"))["flag_today"], false);
    EXPECT_TRUE(form_->ServiceClient.DeviceMsg.empty());
}

TEST_F(SessionButtons, RegisterRefusedKeepsTheFieldsThenAcceptedIsReadyToUpload) {
    CreateWindow();
    InSession("00000000000000", /*paired=*/false);
    TMainForm& f = *form_;
    f.txtUserName->setText("  alice\t");
    f.txtPassword->setText(" wrong ");
    f.btnRegister->click();

    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0],
              (platform::MessageBoxRequest{appstrings::Text(appstrings::SMsgPairingError),
                                           "Gestionnaire Vorbix", platform::MessageButtons::Ok,
                                           platform::MessageIcon::Warning}));
    EXPECT_TRUE(f.pnlPairing->isVisible());
    EXPECT_TRUE(f.btnRegister->isVisible());
    EXPECT_TRUE(f.btnRegister->isEnabled());
    EXPECT_EQ(Str(f.txtUserName->text()), "  alice\t");
    EXPECT_EQ(Str(f.txtPassword->text()), " wrong ");
    EXPECT_THAT(Stored()["devices"], IsEmpty());

    f.txtPassword->setText("\ts3cret  ");
    f.btnRegister->click();

    EXPECT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(Stored()["devices"][0]["account"], "alice") << "sent without the blanks";
    EXPECT_FALSE(f.pnlPairing->isVisible());
    EXPECT_FALSE(f.btnRegister->isVisible());
    EXPECT_TRUE(f.btnRegister->isEnabled());
    EXPECT_TRUE(f.pnlReadyForDownload->isVisible());
    EXPECT_EQ(f.focusWidget(), f.btnDownload);
    EXPECT_EQ(Str(f.lblProcessing->text()), "Prêt à envoyer");
    EXPECT_THAT(Str(f.txtUserName->text()), IsEmpty());
    EXPECT_THAT(Str(f.txtPassword->text()), IsEmpty());
    EXPECT_THAT(Log(), Not(HasSubstr("s3cret")));

    // Paired: the upload now goes through.
    f.btnDownload->click();
    EXPECT_TRUE(UploadComplete());
    EXPECT_EQ(Stored()["uploads"].size(), 15u);
}

// A service that cannot be reached: its number's dialog, the session ends, the fields go.
TEST_F(SessionButtons, RegisterWithTheServiceDownShowsItsErrorAndGoesIdle) {
    CreateWindow();
    InSession("00000000000000", /*paired=*/false);
    TMainForm& f = *form_;
    service_.Stop();
    f.txtUserName->setText("alice");
    f.txtPassword->setText("s3cret");
    f.btnRegister->click();

    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].caption, "Gestionnaire Vorbix Erreur: 5001");
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.btnRegister->isEnabled());
    EXPECT_THAT(Str(f.txtUserName->text()), IsEmpty());
    EXPECT_THAT(Log(), HasSubstr("ERROR | btnRegisterClick - pairing failed: 5001"));
    EXPECT_THAT(Log(), Not(HasSubstr("s3cret")));
}

}  // namespace
