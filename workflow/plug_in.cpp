// The plug-in sequence: from a device that arrived to Ready to upload or Pairing, and the
// device object's set-up that start-up shares.

#include <QPushButton>
#include <charconv>
#include <exception>
#include <optional>

#include "device/device_factory.h"
#include "platform/event_loop.h"
#include "service/service_error.h"
#include "shell/logfile.h"
#include "shell/main_form.h"
#include "workflow/device_path.h"
#include "workflow/show_messages.h"

namespace {

// The device needs this long after its set-up before it takes commands.
constexpr int kSetupPauseMs = 250;

// Failures travel with a decimal error number as their message; some of the device layer's and
// the platform's do not.
std::optional<int> ErrorNumber(std::string_view message) {
    int number = 0;
    const char* end = message.data() + message.size();
    const auto [stop, error] = std::from_chars(message.data(), end, number, 10);
    if (message.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

// The message, with what failed behind it when the failure knows.
std::string Described(const std::exception& failure) {
    std::string cause;
    if (const auto* device = dynamic_cast<const EDeviceError*>(&failure))
        cause = device->Cause();
    if (const auto* service = dynamic_cast<const EServiceError*>(&failure))
        cause = service->Cause();
    return cause.empty() ? failure.what() : std::string(failure.what()) + ": " + cause;
}

}  // namespace

void TMainForm::SetupDevice(std::uint8_t Model) {
    const auto running = SequenceRuns();
    if (const TModelInfo* model = ModelByNumber(Model)) {
        ServiceClient.SetDevice(nullptr);
        ORVDevice.reset();
        // A device that stays in gets a new object every second while it does not open: the
        // box about the driver library comes once, the log line every time.
        ORVDevice = CreateDevice(model->Number, FDriverErrorReported ? TDriverErrorReport::LogOnly
                                                                     : TDriverErrorReport::Box);
        if (!ORVDevice->IsDriverBound()) {
            FDriverErrorReported = true;
        }
        ORVDevice->Init(static_cast<std::uintptr_t>(winId()), model->ProductID, model->VendorID);
        ServiceClient.SetDevice(ORVDevice.get());
        DeviceModelName = model->Name;
        DeviceUsed = model->Number;
    }
    WriteLog("SetupDevice - DeviceModelName: " + DeviceModelName, TLogLevel::INFO);
    platform::Sleep(kSetupPauseMs);
}

void TMainForm::PodPlugged() {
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
        LoadModelImages(model->Number);
        if (!ORVDevice || !ORVDevice->IsDeviceAvilable()) {
            return;  // not open yet (its node may still be settling): the next tick tries again
        }
        ShowConnecting();
        if (ServiceClient.CheckSerialNumber()) {
            ShowReadyToUpload();
        } else {
            ShowPairing();
        }
        btnClose->setEnabled(true);
        workflow::ShowVorbixMessages(ServiceClient, FIniPlaces);
    } catch (const std::exception& failure) {
        WriteLog("PodPlugged - Error: " + Described(failure), TLogLevel::ERROR);
        // A failure without a number is the device's: the user is asked to plug it in again.
        ShowErrorDialog(ErrorNumber(failure.what()).value_or(5003));
    } catch (...) {
        WriteLog("PodPlugged - Error: a failure of unknown kind", TLogLevel::ERROR);
        ShowErrorDialog(5003);
    }
}
