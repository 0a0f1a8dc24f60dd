// The plug-in sequence: from a device that arrived to Ready to upload or Pairing, and the
// device object's set-up that start-up shares.

#include <QPushButton>
#include <exception>

#include "core/logfile.h"
#include "core/pod_failure.h"
#include "device/device_factory.h"
#include "platform/event_loop.h"
#include "session/device_path.h"
#include "session/show_messages.h"
#include "window/main_form.h"

namespace {

// The device needs this long after its set-up before it takes commands.
constexpr int kSetupPauseMs = 250;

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
        WriteLog("PodPlugged - Error: " + DescribedFailure(failure), TLogLevel::ERROR);
        ShowErrorDialog(ShownErrorNumber(failure));
    } catch (...) {
        WriteLog("PodPlugged - Error: a failure of unknown kind", TLogLevel::ERROR);
        ShowErrorDialog(static_cast<int>(TErrorNumber::DeviceCommand));
    }
}
