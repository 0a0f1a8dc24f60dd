#pragma once

// The window with a plugged pedometer: the real window under the offscreen platform, a virtual
// pedometer through the real driver library, and the podservice program on 127.0.0.1. Boxes,
// pauses and the browser are answered by the platform's seams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/logfile.h"
#include "core/models.h"
#include "device/device_factory.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "tests/support/device_test_support.h"
#include "tests/support/observed_loop.h"
#include "tests/support/podservice_test_support.h"
#include "tests/support/temp_home.h"
#include "window/main_form.h"

namespace platform {

// Readable failures for the boxes a test expects.
inline void PrintTo(const MessageBoxRequest& box, std::ostream* out) {
    *out << "{\"" << box.text << "\", \"" << box.caption << "\"}";
}

}  // namespace platform

namespace session_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ReadFile;

inline constexpr const char* kSerial = "RM2700000004711";
inline constexpr const char* kSite = "http://127.0.0.1:9/results?from=podmanager";

inline std::string Str(const QString& text) {
    return text.toStdString();
}

using testing_support::ObservedLoop;

// podservice with one account, the settings pointing the window at it, and the window created
// as at start-up. InSession puts a plugged pedometer in the window the way the plug-in sequence
// leaves it.
class SessionFixture : public ::testing::Test {
  protected:
    SessionFixture() : service_(home_.Root() + "/service.db", home_.Root()) {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
        home_.MakeUserFolder();
        Podservice({"add-user", "--db", Db(), "alice"}, "s3cret\n");
    }
    ~SessionFixture() override {
        form_.reset();
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        DBG_LVL = 2;
    }

    // `extra` goes into [Program Settings] of a new per-user file; nullopt keeps the file.
    void CreateWindow(const std::optional<std::string>& extra = "") {
        if (extra) {
            testing_support::WriteFile(
                IniPath(), "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                               std::to_string(servicePort_ != 0 ? servicePort_ : service_.Port()) +
                               "\nSITEURL=" + kSite + "\n[Program Settings]\nDebugLevel=3\n" +
                               *extra);
        }
        form_ = std::make_unique<TMainForm>();
        form_->FormCreate();
    }

    // The pedometer is plugged once; later sessions find it with the flags it has then.
    // A KT410 is plugged with its own serial and takes no flags.
    void InSession(const std::string& flags, bool paired = true, const TModelInfo& model = kRM270) {
        if (!plugged_) {
            bus_.Podsim(&model == &kRM270 ? std::string("plug pod --model RM270 --serial ") +
                                                kSerial + " --flags " + flags
                                          : std::string("plug pod --model KT410"));
            plugged_ = true;
        }
        TMainForm& f = *form_;
        f.Session.ORVDevice = CreateDevice(model.Number);
        f.Session.ORVDevice->Init(0, model.ProductID, model.VendorID);
        ASSERT_TRUE(f.Session.ORVDevice->IsDeviceAvilable());
        f.Session.ServiceClient.SetDevice(f.Session.ORVDevice.get());
        f.DeviceModelName = model.Name;
        f.LoadModelImages(model.Number);
        f.ShowConnecting();
        if (paired) {
            ASSERT_TRUE(f.Session.ServiceClient.PairDevice("alice", "s3cret"));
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
    int servicePort_ = 0;  // where CreateWindow points the window, when not at the service itself
};

}  // namespace session_testing
