// Noticing that one of our pedometers arrived or left, and the one-second tick that starts or
// ends the device session from what the notices recorded.

#include <QTimer>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "session/device_path.h"
#include "sim/device_notices_simulator.h"
#include "window/desktop/qt_device_notices.h"
#include "window/main_form.h"

namespace {

// The Windows event codes that the notice source keeps.
constexpr std::uint32_t kDeviceArrival = 0x8000;
constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

}  // namespace

void TMainForm::WMDeviceChange(std::uint32_t EventCode, const std::string& InterfacePath) {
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
void TMainForm::PodArrival(const std::string& sVID, const std::string& sPID) {
    if (workflow::OwnDeviceModel(sVID, sPID) == nullptr) {
        return;
    }
    WM_PodPluggedIn = true;
    fsVID = sVID;
    fsPID = sPID;
}

void TMainForm::PodRemoval(const std::string& sVID, const std::string& sPID) {
    if (workflow::OwnDeviceModel(sVID, sPID) == nullptr) {
        return;
    }
    WM_PodPluggedIn = false;
    fsVID = sVID;
    fsPID = sPID;
}

void TMainForm::tmrDetectUSBChangesTimer() {
    if (WM_PodPluggedIn) {
        PodPlugged();
    } else {
        PodUnPlugged();
    }
}

void TMainForm::PodUnPlugged() {
    if (!PodPluggedIn) {
        return;
    }
    WriteLog("PodUnPlugged - sVID:" + fsVID + " sPID:" + fsPID, TLogLevel::DEBUG);
    ResetToIdle();
}

// On Windows the driver library registers the window for device notices; here the window
// listens itself, to the same source the library finds its devices on.
void TMainForm::StartDeviceNotices() {
    if (DeviceNotices == nullptr) {
        // The simulated bus's source comes with the simulator, above the platform layer.
        platform::InstallSimulatorNotices(&platform::StartSimulatorNotices);
        DeviceNotices = new platform::QtDeviceNotices(this);
        connect(DeviceNotices, &platform::QtDeviceNotices::DeviceChange, this,
                [this](std::uint32_t EventCode, const std::string& InterfacePath) {
                    WMDeviceChange(EventCode, InterfacePath);
                });
        connect(DeviceNotices, &platform::QtDeviceNotices::Trouble, this,
                [](const std::string& Text) {
                    WriteLog("WMDeviceChange - device notices: " + Text, TLogLevel::WARN);
                });
    }
    const std::string problem = DeviceNotices->Start();
    if (problem.empty()) {
        WriteLog("Init - device notices from " + DeviceNotices->SourceName(), TLogLevel::INFO);
    } else {
        // The program still runs; a pedometer plugged in goes unnoticed, so say why.
        WriteLog("Init - no device notices from " + DeviceNotices->SourceName() + ": " + problem,
                 TLogLevel::WARN);
    }
}

void TMainForm::InstallTrayShellServices() {
    if (FTrayShellServices) {
        return;
    }
    FTrayShellServices = std::make_unique<platform::TrayShellServices>(
        TrayIcon, platform::CurrentShellServices(), appstrings::Text(appstrings::SAppTitle),
        [](const std::string& why) { WriteLog("ShowTrayBalloon - " + why, TLogLevel::WARN); });
    FPreviousShellServices = platform::InstallShellServices(FTrayShellServices.get());
}

void TMainForm::RemoveTrayShellServices() {
    if (FTrayShellServices) {
        platform::InstallShellServices(FPreviousShellServices);
        FTrayShellServices.reset();
    }
}

void TMainForm::StopPlugDetection() {
    if (DeviceNotices != nullptr) {
        DeviceNotices->Stop();
    }
    RemoveTrayShellServices();
}
