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
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/models.h"
#include "device/device_factory.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "session/error_dialog.h"
#include "session/upload_core.h"
#include "tests/support/device_test_support.h"
#include "tests/support/podservice_test_support.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_peer.h"
#include "window/main_form.h"

namespace {

using namespace session_testing;
using SessionButtons = SessionFixture;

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

// Stands between the window and podservice, passing every exchange on, and takes the device's
// trace when the upload request arrives: what the device saw before the request.
class UploadWitness {
  public:
    UploadWitness(const device_testing::SimulatorBus& bus, int servicePort)
        : peer_([this, &bus, servicePort](const service_test::Received& r) {
              std::string forwarded = r.method + " " + r.target + " HTTP/1.1\r\n";
              for (const auto& [name, value] : r.headers) {
                  if (name != "Connection")
                      forwarded += name + ": " + value + "\r\n";
              }
              forwarded += "Connection: close\r\n\r\n" + r.body;
              if (r.body.find("device_vXUploadDeciveData") != std::string::npos) {
                  std::vector<std::string> commands = bus.TakeCommands("pod");
                  const std::lock_guard lock(mutex_);
                  beforeUpload_ = std::move(commands);
              }
              return service_test::Reply{service_test::Exchange(servicePort, forwarded)};
          }) {}
    int Port() const { return peer_.Port(); }
    // The command blocks the device took before the upload request; nullopt without one.
    std::optional<std::vector<std::string>> BeforeUpload() const {
        const std::lock_guard lock(mutex_);
        return beforeUpload_;
    }

  private:
    mutable std::mutex mutex_;  // the peer's thread writes while the window waits for the reply
    std::optional<std::vector<std::string>> beforeUpload_;
    service_test::TestPeer peer_;
};

bool IsFlagWrite(const std::string& command) {
    return command.starts_with("0C ");
}

class UploadCases : public SessionButtons, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadCases, SendsTheUnsentDaysInOneRequestAndFlagsThemOnlyAfterTrue) {
    const UploadCase& c = GetParam();
    if (c.refused)
        Podservice({"fault", "--db", Db(), "device_vXUploadDeciveData", "answer", "FALSE"});
    UploadWitness witness(bus_, service_.Port());
    servicePort_ = witness.Port();
    CreateWindow("DateWarning=Off\n");
    InSession(c.flags);
    bus_.TakeTrace("pod");
    loop_.calls.clear();

    form_->btnDownload->click();

    // No flag is written before the service has answered, and none after a refusal.
    const std::optional<std::vector<std::string>> taken = witness.BeforeUpload();
    ASSERT_TRUE(taken) << "no upload request";
    const std::vector<std::string>& before = *taken;
    EXPECT_EQ(std::count_if(before.begin(), before.end(), IsFlagWrite), 0)
        << "flags written before the request: " << ::testing::PrintToString(before);
    const std::vector<std::string> after = bus_.TakeCommands("pod");
    EXPECT_EQ(std::count_if(after.begin(), after.end(), IsFlagWrite), c.refused ? 0 : c.items)
        << "each day sent is flagged once, after the answer";

    EXPECT_TRUE(UploadComplete()) << "also after a refusal";
    EXPECT_TRUE(form_->Session.PodPluggedIn);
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
    EXPECT_FALSE(form_->Session.PodPluggedIn);
    EXPECT_THAT(Log(), HasSubstr("ERROR | Error on upload: 5003"));
    EXPECT_THAT(SentFromDates(), IsEmpty()) << "no request";
    EXPECT_EQ(Flags(), "00000000000000");
    EXPECT_EQ(json::parse(bus_.Podsim("show pod"))["flag_today"], false);
    EXPECT_TRUE(form_->Session.ServiceClient.DeviceMsg.empty());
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
