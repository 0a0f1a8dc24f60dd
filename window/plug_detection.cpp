// Noticing that one of our pedometers arrived or left, and the one-second tick that starts or
// ends the device session from what the notices recorded; the plug-in sequence's entry points.

#include <QTimer>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "sim/device_notices_simulator.h"
#include "window/desktop/qt_device_notices.h"
#include "window/main_form.h"

// The session decides; the window only forwards what its notices and its timer report.
void TMainForm::WMDeviceChange(std::uint32_t EventCode, const std::string& InterfacePath) {
    Session.WMDeviceChange(EventCode, InterfacePath);
}

void TMainForm::PodArrival(const std::string& sVID, const std::string& sPID) {
    Session.PodArrival(sVID, sPID);
}

void TMainForm::PodRemoval(const std::string& sVID, const std::string& sPID) {
    Session.PodRemoval(sVID, sPID);
}

void TMainForm::tmrDetectUSBChangesTimer() {
    Session.DetectionTick();
}

void TMainForm::PodUnPlugged() {
    Session.PodUnPlugged();
}

void TMainForm::PodPlugged() {
    Session.PodPlugged();
}

void TMainForm::SetupDevice(std::uint8_t Model) {
    Session.SetupDevice(Model);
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
