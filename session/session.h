#pragma once

// The device session without its window: what the plug detection and the sequences decide and
// in what order. A front end (the Qt window, the Win32 window, podctl's console) shows what the
// session tells it through TSessionFrontEnd and forwards its clicks, menu commands, timer ticks
// and device notices here. Boxes and passes of the event loop go through the platform's
// facilities, which the front end installs.

#include <cstdint>
#include <memory>
#include <string>

#include "core/configuration.h"
#include "core/models.h"
#include "device/orv_device.h"
#include "service/service_client.h"

// What the window shows during a session.
enum class TSessionState {
    Idle,
    Connecting,
    Pairing,
    ReadyToUpload,
    UploadingStep1,
    UploadingStep2,
    UploadComplete,
};

// The one interface between the session and what the user sees.
class TSessionFrontEnd {
  public:
    virtual ~TSessionFrontEnd() = default;
    // Every component as `State` has it. Idle hides the window; Connecting shows it in front
    // (the session then lets the event loop run once, before the check). The uploading steps
    // let the event loop run once (platform::ProcessMessages), so that the window repaints
    // before the device commands block.
    virtual void ShowState(TSessionState State) = 0;
    // The reading step's percentage while day `DayIndex` (0..14) is looked at; the loop runs
    // once here too.
    virtual void ShowReadingProgress(int DayIndex) = 0;
    // The pictures of the device of model `Model`; a number that names no model keeps them.
    virtual void LoadModelImages(std::uint8_t Model) = 0;
    // The detection tick off while the error box is open, so that no plug-in or unplug runs
    // under it; on again after.
    virtual void PauseDetection(bool Paused) = 0;
    // What the driver library registers for device notices: the window's handle, 0 for none.
    virtual std::uintptr_t WindowHandle() const = 0;
};

// A front end with nothing to show: a command-line client that drives the session's parts.
class TNoFrontEnd final : public TSessionFrontEnd {
  public:
    void ShowState(TSessionState) override {}
    void ShowReadingProgress(int) override {}
    void LoadModelImages(std::uint8_t) override {}
    void PauseDetection(bool) override {}
    std::uintptr_t WindowHandle() const override { return 0; }
};

// How the register button ended.
enum class TPairingOutcome {
    Paired,   // Ready to upload
    Refused,  // the pairing error box; the account fields stay as typed
    Failed,   // the error dialog, Idle
};

class TSession {
  public:
    // `Settings` and `Places` are the front end's, read at every use (not copied, not owned);
    // `DeviceModelName` and `DeviceUsed` follow the device plugged in.
    TSession(TSettings& Settings, const TIniPlaces& Places, TSessionFrontEnd& FrontEnd,
             std::string BaseUserAgent = BuildUserAgent());
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // A session runs: the plug-in sequence opened the device.
    bool PodPluggedIn = false;
    // One of our pedometers is in, as the last notice about one of them said.
    bool WM_PodPluggedIn = false;
    // The vendor and product texts of that notice, as cut from its path.
    std::string fsVID;
    std::string fsPID;
    // The base user agent; the service calls add the serial number, Idle takes it off again.
    const std::string UserAgent;
    // The device object, replaced at every set-up; null before the first.
    std::unique_ptr<ORVDeviceClass> ORVDevice;
    // The web-service operations on the front end's settings, for the device object.
    TServiceClient ServiceClient;

    // Plug detection. A notice only records whether one of our pedometers is in; the
    // one-second tick compares that with the session and starts or ends it.

    // A device interface arrived (0x8000) or left (0x8004): the IDs cut from its path go to
    // PodArrival or PodRemoval. Other codes and foreign devices change nothing.
    void WMDeviceChange(std::uint32_t EventCode, const std::string& InterfacePath);
    void PodArrival(const std::string& sVID, const std::string& sPID);
    void PodRemoval(const std::string& sVID, const std::string& sPID);
    // The tick: PodPlugged while a device is in, PodUnPlugged otherwise.
    void DetectionTick();
    // Ends a running session whose device has left.
    void PodUnPlugged();
    // Starts a session for the device fsVID/fsPID name, unless one runs or a sequence is under
    // way: device object, pictures, Connecting, the service's check, Ready to upload or
    // Pairing, the service's messages. A device that does not open is tried at the next tick;
    // every failure ends in the error dialog.
    void PodPlugged();
    // Replaces the device object by one for `Model`; a number that names no model keeps the one
    // there is. Logs the model and pauses 250 ms for the device to settle.
    void SetupDevice(std::uint8_t Model);
    // The set-up without its log line and pause, for a front end that looks for a device itself
    // (podctl): whether the device opened. The driver library's box comes once per session.
    bool OpenDevice(const TModelInfo& Model);

    // The states that change the session as well as the window.

    // Ends the session: both flags cleared, the base user agent back, the window Idle. The
    // device object stays; the next plug-in replaces it.
    void ResetToIdle();
    // The error box of 5001 to 5005 (none for any other number), then ResetToIdle; the
    // detection is paused meanwhile.
    void ShowErrorDialog(int ErrorNumber);
    // PodPluggedIn set, then the window Connecting.
    void ShowConnecting();

    // The sequences of the buttons and menu commands.

    // Today and every day not yet uploaded, sent in one request and flagged on "TRUE"; the
    // window goes through the two uploading steps to Upload complete. Any failure is logged
    // with its cause and shown as 5004.
    void Upload();
    // Pairs the device with the account, user name and password trimmed of blanks.
    TPairingOutcome RegisterDevice(const std::string& UserName, const std::string& Password);
    // Asks, clears all upload flags, reads them back and confirms when all 14 are zero. A
    // failed device command is raised to the front end's general handler.
    void ResetDataFlags();
    // The serial number read from the device, in a box; failures raised as above.
    void ShowSerialNumber();
    // The connection test's box; 5001 and 5002 go to the error dialog, which ends a session.
    void ConnectionTest();

    // Held by every sequence for as long as it runs. Their passes of the event loop and their
    // boxes let ticks in, and an unplug and plug-in meanwhile must not replace the device object
    // under them: the plug-in waits, and the arrival it would act on stays recorded for the
    // first tick after the sequence (unless the error dialog cleared it).
    class THold {
      public:
        explicit THold(bool& Flag) : FFlag(Flag), FWas(Flag) { FFlag = true; }
        ~THold() { FFlag = FWas; }
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

      private:
        bool& FFlag;
        bool FWas;
    };
    [[nodiscard]] THold SequenceRuns() { return THold(FSequenceRunning); }
    bool SequenceRunning() const { return FSequenceRunning; }

  private:
    ORVDeviceClass& SessionDevice() const;

    TSettings& FSettings;
    const TIniPlaces& FPlaces;
    TSessionFrontEnd& FFrontEnd;
    bool FDriverErrorReported = false;  // the box for an unusable driver library, once
    bool FSequenceRunning = false;      // see SequenceRuns
};
