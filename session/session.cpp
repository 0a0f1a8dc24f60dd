#include "session/session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "core/pod_failure.h"
#include "device/device_factory.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "service/service_error.h"
#include "session/connection_test.h"
#include "session/credentials.h"
#include "session/device_path.h"
#include "session/error_dialog.h"
#include "session/show_messages.h"
#include "session/upload_core.h"

namespace {

// The Windows event codes that the notice sources keep.
constexpr std::uint32_t kDeviceArrival = 0x8000;
constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

// The device needs this long after its set-up before it takes commands.
constexpr int kSetupPauseMs = 250;

// A day uploaded before still takes this long, so the reading step shows each day's percentage.
constexpr int kSkippedDayPauseMs = 250;

constexpr std::size_t kFlagCount = 14;

}  // namespace

TSession::TSession(TSettings& Settings, const TIniPlaces& Places, TSessionFrontEnd& FrontEnd,
                   std::string BaseUserAgent)
    : UserAgent(std::move(BaseUserAgent)),
      ServiceClient(Settings, UserAgent),
      FSettings(Settings),
      FPlaces(Places),
      FFrontEnd(FrontEnd) {}

void TSession::WMDeviceChange(std::uint32_t EventCode, const std::string& InterfacePath) {
    if (EventCode != kDeviceArrival && EventCode != kDeviceRemoveComplete) {
        return;
    }
    const workflow::TDeviceIDTexts ids = workflow::CutDeviceIDTexts(InterfacePath);
    if (EventCode == kDeviceArrival) {
        PodArrival(ids.VID, ids.PID);
    } else {
        PodRemoval(ids.VID, ids.PID);
    }
}

// Keyboards, mice and every other HID device pass through here too: they are dropped without
// a word.
void TSession::PodArrival(const std::string& sVID, const std::string& sPID) {
    if (workflow::OwnDeviceModel(sVID, sPID) == nullptr) {
        return;
    }
    WM_PodPluggedIn = true;
    fsVID = sVID;
    fsPID = sPID;
}

void TSession::PodRemoval(const std::string& sVID, const std::string& sPID) {
    if (workflow::OwnDeviceModel(sVID, sPID) == nullptr) {
        return;
    }
    WM_PodPluggedIn = false;
    fsVID = sVID;
    fsPID = sPID;
}

void TSession::DetectionTick() {
    if (WM_PodPluggedIn) {
        PodPlugged();
    } else {
        PodUnPlugged();
    }
}

void TSession::PodUnPlugged() {
    if (!PodPluggedIn) {
        return;
    }
    WriteLog("PodUnPlugged - sVID:" + fsVID + " sPID:" + fsPID, TLogLevel::DEBUG);
    ResetToIdle();
}

bool TSession::OpenDevice(const TModelInfo& Model) {
    ServiceClient.SetDevice(nullptr);
    ORVDevice.reset();
    // A device that stays in gets a new object every second while it does not open: the box
    // about the driver library comes once, the log line every time.
    ORVDevice = CreateDevice(Model.Number, FDriverErrorReported ? TDriverErrorReport::LogOnly
                                                                : TDriverErrorReport::Box);
    if (!ORVDevice->IsDriverBound()) {
        FDriverErrorReported = true;
    }
    ORVDevice->Init(FFrontEnd.WindowHandle(), Model.ProductID, Model.VendorID);
    ServiceClient.SetDevice(ORVDevice.get());
    FSettings.DeviceModelName = Model.Name;
    FSettings.DeviceUsed = Model.Number;
    return ORVDevice->IsDeviceAvilable();
}

void TSession::SetupDevice(std::uint8_t Model) {
    const auto running = SequenceRuns();
    if (const TModelInfo* model = ModelByNumber(Model)) {
        static_cast<void>(OpenDevice(*model));  // PodPlugged asks whether it opened
    }
    WriteLog("SetupDevice - DeviceModelName: " + FSettings.DeviceModelName, TLogLevel::INFO);
    platform::Sleep(kSetupPauseMs);
}

void TSession::PodPlugged() {
    // A session runs. Or the driver library's box lets ticks in before PodPluggedIn is set, or
    // a sequence whose session an unplug ended is still on the stack with the device object:
    // neither may get a set-up under it. WM_PodPluggedIn stays set, so the first tick after
    // that sequence starts the session.
    if (PodPluggedIn || SequenceRunning()) {
        return;
    }
    const auto running = SequenceRuns();
    try {
        WriteLog("PodPlugged - sVID:" + fsVID + " sPID:" + fsPID, TLogLevel::DEBUG);
        const TModelInfo* model = workflow::OwnDeviceModel(fsVID, fsPID);
        if (model == nullptr) {
            return;
        }
        SetupDevice(model->Number);
        FFrontEnd.LoadModelImages(model->Number);
        if (!ORVDevice || !ORVDevice->IsDeviceAvilable()) {
            return;  // not open yet (its node may still be settling): the next tick tries again
        }
        ShowConnecting();
        FFrontEnd.ShowState(ServiceClient.CheckSerialNumber() ? TSessionState::ReadyToUpload
                                                              : TSessionState::Pairing);
        workflow::ShowVorbixMessages(ServiceClient, FPlaces);
    } catch (const std::exception& failure) {
        WriteLog("PodPlugged - Error: " + DescribedFailure(failure), TLogLevel::ERROR);
        ShowErrorDialog(ShownErrorNumber(failure));
    } catch (...) {
        WriteLog("PodPlugged - Error: a failure of unknown kind", TLogLevel::ERROR);
        ShowErrorDialog(static_cast<int>(TErrorNumber::DeviceCommand));
    }
}

void TSession::ResetToIdle() {
    PodPluggedIn = false;
    WM_PodPluggedIn = false;
    // The service calls add the serial number to the user agent; a new session starts without.
    ServiceClient.ResetUserAgent();
    FFrontEnd.ShowState(TSessionState::Idle);
}

void TSession::ShowErrorDialog(int ErrorNumber) {
    FFrontEnd.PauseDetection(true);
    platform::ProcessMessages();
    if (const auto dialog = workflow::ErrorDialogFor(ErrorNumber)) {
        platform::ShowOkBox(dialog->Text, dialog->Caption, platform::MessageIcon::Error);
    }
    ResetToIdle();
    platform::ProcessMessages();
    FFrontEnd.PauseDetection(false);
}

void TSession::ShowConnecting() {
    PodPluggedIn = true;
    FFrontEnd.ShowState(TSessionState::Connecting);
    // The check that follows holds the thread until the service answers: the window is shown
    // and painted first, or it stays away (or blank) that long.
    platform::ProcessMessages();
}

void TSession::Upload() {
    using TStage = workflow::TUploadProgress::TStage;
    const auto running = SequenceRuns();
    if (!ORVDevice) {
        WriteLog("Error on upload: no device object", TLogLevel::ERROR);
        ShowErrorDialog(static_cast<int>(TErrorNumber::Upload));
        return;
    }
    const auto progress = [this](const workflow::TUploadProgress& step) {
        switch (step.Stage) {
            case TStage::Reading:
                FFrontEnd.ShowState(TSessionState::UploadingStep1);
                break;
            case TStage::ReadingDay:
                FFrontEnd.ShowReadingProgress(step.DayIndex);
                if (step.Skipped) {
                    platform::Sleep(kSkippedDayPauseMs);
                }
                break;
            case TStage::Sending:
                FFrontEnd.ShowState(TSessionState::UploadingStep2);
                break;
            case TStage::Done:
                // Also after a refusal: the days stay unflagged and go out at the next upload.
                FFrontEnd.ShowState(TSessionState::UploadComplete);
                break;
        }
    };
    try {
        const workflow::TUploadRequest request{.DeviceModelName = FSettings.DeviceModelName,
                                               .Places = FPlaces,
                                               .ShowDateWarning = &FSettings.ShowDateWarning};
        static_cast<void>(workflow::UploadDays(*ORVDevice, ServiceClient, request,
                                               platform::CurrentClock(), progress));
    } catch (const workflow::EUploadError& failure) {
        // The core has logged "Error on upload: " with the cause; the user sees one number.
        ShowErrorDialog(failure.Number());
    }
}

TPairingOutcome TSession::RegisterDevice(const std::string& UserName,
                                         const std::string& Password) {
    const auto running = SequenceRuns();
    const std::string password = workflow::TrimmedCredential(Password);
    const std::string userName = workflow::TrimmedCredential(UserName);
    try {
        if (ServiceClient.PairDevice(userName, password)) {
            FFrontEnd.ShowState(TSessionState::ReadyToUpload);
            return TPairingOutcome::Paired;
        }
    } catch (const std::exception& e) {
        WriteLog("btnRegisterClick - pairing failed: " + DescribedFailure(e), TLogLevel::ERROR);
        ShowErrorDialog(ShownErrorNumber(e));
        return TPairingOutcome::Failed;
    }
    using namespace appstrings;
    platform::ShowOkBox(Text(SMsgPairingError), Text(SAppTitle), platform::MessageIcon::Warning);
    return TPairingOutcome::Refused;
}

// The menu items are enabled only in a session, but a Yes given after an unplug still lands here.
ORVDeviceClass& TSession::SessionDevice() const {
    if (!ORVDevice) {
        throw EDeviceError("no device object");
    }
    return *ORVDevice;
}

void TSession::ResetDataFlags() {
    using namespace appstrings;
    const auto running = SequenceRuns();
    const platform::MessageResult answer =
        platform::ShowMessageBox({Text(SMsgConfirmResetFlags), Text(SAppTitle),
                                  platform::MessageButtons::YesNo, platform::MessageIcon::None});
    if (answer != platform::MessageResult::Yes) {
        return;
    }
    ORVDeviceClass& device = SessionDevice();
    device.UnSetAllFlagStatus();
    const TBuff flags = device.ReadFlagStatus();
    const auto cleared = std::count(flags.begin(), flags.end(), std::uint8_t{0});
    // A device whose flags cannot be cleared (a KT410) gets no confirmation.
    if (static_cast<std::size_t>(cleared) == kFlagCount) {
        platform::ShowOkBox(Text(SMsgFlagsReset), Text(SAppTitle));
    } else {
        WriteLog("mnuResetDataFlagsClick - " + std::to_string(kFlagCount - cleared) +
                     " flags still set after the reset",
                 TLogLevel::INFO);
    }
}

void TSession::ShowSerialNumber() {
    using namespace appstrings;
    const auto running = SequenceRuns();
    platform::ShowOkBox(Text(SMsgSerialNumberLabel) + " " + SessionDevice().SerialNumberText(),
                        Text(SAppTitle));
}

void TSession::ConnectionTest() {
    const auto running = SequenceRuns();
    try {
        workflow::ConnectionTest(ServiceClient);
    } catch (const EServiceError& error) {
        // The transport has logged the cause; the dialog also ends a running session.
        ShowErrorDialog(error.Number());
    }
}
