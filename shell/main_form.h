#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRegion>
#include <QScopedValueRollback>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/orv_device.h"
#include "platform/desktop/tray_shell_services.h"
#include "service/service_client.h"
#include "shell/configuration.h"

class QAction;
class QActionGroup;
class QContextMenuEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace platform {
class DeviceNotices;
}

// The session states the window shows (workflow/window_states.cpp).
enum class TWindowState {
    Idle,
    Connecting,
    Pairing,
    ReadyToUpload,
    UploadingStep1,
    UploadingStep2,
    UploadComplete,
};

// The main window: a hidden, borderless picture window that owns every piece of the program's
// state. It lives in the tray and is shown only while a pedometer is plugged in. The settings
// that LoadConfiguration reads are its fields through TSettings.
class TMainForm : public QWidget, public TSettings {
    Q_OBJECT

  public:
    // Lays out the components as the window design has them; FormCreate does the rest.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Creation steps, then Init. An exception ends them at the failing step; the caller shows
    // it and the program goes on with what was done.
    void FormCreate();

    // Brings the window to the front when it is shown: the answer to a second start.
    void BringToFront();

    // Balloons through TrayIcon, links and folders through the services there were before;
    // installed by FormCreate, or earlier by the desktop's facilities (shell/desktop_facilities.h),
    // and taken off again when the window closes or by RemoveTrayShellServices.
    void InstallTrayShellServices();
    void RemoveTrayShellServices();

    // The two INI files of this program, fixed by Init; every access to the settings uses them.
    const TIniPlaces& IniPlaces() const { return FIniPlaces; }

    // Window states of a device session (workflow/window_states.cpp). The sequences move the
    // window through them; each sets exactly what its state shows.

    // Ends the session: both presence flags cleared, idle tray icon, window hidden, device menu
    // items and btnClose disabled, pairing edits emptied, base user agent back. The device
    // object stays; the next plug-in replaces it.
    void ResetToIdle();
    // The error box of 5001 to 5005 (no box for any other number), then ResetToIdle; the
    // detection timer is off meanwhile, so no plug-in or unplug runs under the box.
    void ShowErrorDialog(int ErrorNumber);
    // Starts the session and shows the processing panel: PodPluggedIn set, connected tray icon,
    // device menu items enabled, progress at 0, today's date, window in front.
    void ShowConnecting();
    // The account panel with the register button and the cursor in txtUserName.
    void ShowPairing();
    // The upload panel, "ready to upload", with the upload button focused.
    void ShowReadyToUpload();
    // Reading step: upload button disabled, cable picture shown, progress at 1 of 3.
    void ShowUploadingStep1();
    // The reading step's percentage while day `DayIndex` (0..14) is looked at.
    void ShowReadingProgress(int DayIndex);
    // Sending step: progress at 2 of 3.
    void ShowUploadingStep2();
    // Upload done: success picture, view-results button focused, upload button hidden.
    void ShowUploadComplete();
    // The five pictures of the model's device; a number that names no model leaves them.
    void LoadModelImages(std::uint8_t Model);
    void btnCloseClick();

  signals:
    // The window has just been put in `State`, before the sequence that put it there goes on:
    // the one moment a short-lived state such as Connecting can be seen from outside.
    void WindowStateEntered(TWindowState State);

  public:
    // The session's buttons (workflow/upload.cpp, workflow/registration.cpp).

    // Reads today and every day not yet uploaded, sends them in one request and, on "TRUE",
    // flags them on the device. Any failure is logged with its cause and shown as 5004.
    void btnDownloadClick();
    // Pairs the device with the typed account; on success the window is ready to upload, on a
    // refusal the fields stay as typed for another try.
    void btnRegisterClick();
    // Opens SITEURL, as configured, in the user's browser.
    void btnLoginClick();

    // Components, in the order of the window design.
    QLabel* imgBackground = nullptr;
    QList<QIcon> alNone;  // 0 = device connected, 1 = idle
    QMenu* PopupMenu1 = nullptr;
    QMenu* Support1 = nullptr;
    QAction* ContactUs1 = nullptr;
    QAction* ConnectionTest1 = nullptr;
    QAction* mnuSerialNumber = nullptr;
    QAction* ShowPodManagerFolder1 = nullptr;
    QAction* N2 = nullptr;
    QAction* mnuResetDataFlags = nullptr;
    QAction* OpenLogDirectory1 = nullptr;
    QAction* About1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QFrame* pnlReadyForDownload = nullptr;
    QLabel* imgVorbixIcon = nullptr;
    QLabel* lblProcessing = nullptr;
    QLabel* lblDownloadInfo = nullptr;
    QLabel* imgDoNotDisconnect = nullptr;
    QLabel* imgUploadComplete = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QFrame* pnlConnecting = nullptr;
    QLabel* imgVorbix = nullptr;
    QLabel* lblInitialProcessing = nullptr;
    QLabel* lblInitialConnecting = nullptr;
    QFrame* pnlPairing = nullptr;
    QLabel* imgQuestion = nullptr;
    QLabel* lblInstruction = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtUserName = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLabel* lblForgotPassword = nullptr;
    QLabel* imgMain = nullptr;
    QLabel* lblcopyright = nullptr;
    QLabel* lblDate = nullptr;
    QPushButton* btnDownload = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnRegister = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* tmrDetectUSBChanges = nullptr;
    QTimer* tmrTrayWatch = nullptr;  // notices a notification area that comes or goes
    QMenu* DebugLevel1 = nullptr;
    QAction* dbglvl0 = nullptr;
    QAction* dbglvl2 = nullptr;
    QAction* dbglvl3 = nullptr;
    QAction* dbglvl1 = nullptr;

    // Own fields, in declaration order; the settings come from TSettings.
    bool PodPluggedIn = false;
    bool WM_PodPluggedIn = false;
    std::string fsVID;
    std::string fsPID;
    std::string UserAgent;

    // The web-service operations, on this window's settings; its HTTP client carries the user
    // agent that the operations extend with the serial number.
    TServiceClient ServiceClient;

    // Plug detection and the plug-in sequence (workflow/plug_detection.cpp,
    // workflow/plug_in.cpp). Device notices only record whether one of our pedometers is in;
    // the one-second tick compares that with the session and starts or ends it.

    // A device interface arrived (0x8000) or left (0x8004): the IDs cut from its path go to
    // PodArrival or PodRemoval. Other codes and foreign devices change nothing.
    void WMDeviceChange(std::uint32_t EventCode, const std::string& InterfacePath);
    // For one of our two models: WM_PodPluggedIn set or cleared, the texts kept in fsVID/fsPID.
    void PodArrival(const std::string& sVID, const std::string& sPID);
    void PodRemoval(const std::string& sVID, const std::string& sPID);
    // The tick: PodPlugged while a device is in, PodUnPlugged otherwise.
    void tmrDetectUSBChangesTimer();
    // Ends a running session whose device has left.
    void PodUnPlugged();
    // Starts a session for the device fsVID/fsPID name, unless one runs or a set-up is under
    // way: device object, pictures, Connecting, the service's check, Ready to upload or
    // Pairing, the service's messages. A device that does not open is tried at the next tick;
    // every failure ends in the error dialog.
    void PodPlugged();
    // Replaces the device object by one for `Model`, initialised for this window; a number
    // that names no model keeps the one there is. Pauses 250 ms for the device to settle.
    void SetupDevice(std::uint8_t Model);

    // The device object of the session, replaced at every set-up; null before the first.
    std::unique_ptr<ORVDeviceClass> ORVDevice;

    // Held by every sequence for as long as it runs: the plug-in, the upload, the registration,
    // the two maintenance commands, the connection test and a device set-up. Their message-loop
    // passes and boxes let ticks in, and an unplug and plug-in meanwhile must not replace the
    // device object under them: the plug-in waits, and the arrival it would act on stays
    // recorded for the first tick after the sequence (unless the error dialog cleared it).
    [[nodiscard]] QScopedValueRollback<bool> SequenceRuns() {
        return QScopedValueRollback<bool>(FSequenceRunning, true);
    }
    bool SequenceRunning() const { return FSequenceRunning; }
    // The source of the device notices, started by Init; null before.
    platform::DeviceNotices* DeviceNotices = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Every time it is shown, the window is placed at the centre of the screen it opens on.
    void showEvent(QShowEvent* event) override;

  private:
    void CreateComponents();
    void CreateMenu();
    void CreatePanels();
    void Init();
    void LoadConfiguration();
    void CheckDebugLevelItem(int level);
    void FormClose();
    void Exit1Click();

    // Creation steps of the tray shell (workflow/window_shape.cpp, workflow/tray_menu.cpp).
    void ApplyWindowShape();
    void ShowWelcomeMessage();

    TIniPlaces FIniPlaces;
    QActionGroup* debugLevelGroup_ = nullptr;
    bool closed_ = false;

    // Plug detection's own state.
    void StartDeviceNotices();
    void StopPlugDetection();
    // Whether there is a notification area: asked at start, then by tmrTrayWatch.
    void StartTrayWatch();
    bool FTrayAvailable = false;
    std::unique_ptr<platform::TrayShellServices> FTrayShellServices;
    platform::ShellServices* FPreviousShellServices = nullptr;
    bool FDriverErrorReported = false;  // the box for an unusable driver library, once per run
    bool FSequenceRunning = false;      // see SequenceRuns

    // Tray menu, window shape and maintenance commands (workflow/tray_menu.cpp,
    // workflow/window_shape.cpp, workflow/maintenance.cpp). An exception from a menu command
    // reaches ShowException, the program's general handler; the session goes on.
  public:
    // Opens ContactUsURL in the user's browser; an empty address opens nothing.
    void ContactUs1Click();
    // Runs the connection test; 5001 and 5002 go to the error dialog, which ends a session.
    void ConnectionTest1Click();
    // The program's folder and the per-user folder in the file manager.
    void ShowPodManagerFolder1Click();
    void OpenLogDirectory1Click();
    // Stores the level in the per-user file first, then checks its item and sets DBG_LVL; a
    // failed write raises with the level and the checked item as they were.
    void dbglvlClick(int Level);
    // The about box: heading and version, this system's description, the settings in effect.
    void About1Click();
    // The pairing panel's password-reminder link.
    void lblForgotPasswordLinkClick(const QString& Link);
    // Asks, clears all upload flags, reads them back and confirms when all 14 are zero.
    void mnuResetDataFlagsClick();
    // Shows the serial number read from the device.
    void mnuSerialNumberClick();
    // A balloon of the tray icon, with the platform's timeout and icon; a small window of its
    // own where the desktop has no notification area.
    void ShowTrayBalloon(const std::string& Title, const std::string& Text);
    // Asks whether the desktop has a notification area and logs the change when one went away
    // or came back (workflow/no_tray.cpp).
    void tmrTrayWatchTimer();
    // The picture without the pixels of its top-left pixel's colour: one cut per horizontal
    // run of that colour.
    static QRegion CreateRegionFromBitmap(const QImage& Bitmap);

  protected:
    // A right click on the window opens the tray icon's menu: the only way to it on a desktop
    // without a notification area.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Dragging by the window's own surface; panels, buttons and edits keep their clicks.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Runs a menu command under the general handler.
    void ConnectCommand(QAction* Item, std::function<void(TMainForm&)> Command);
    // Where the press was, relative to the window, while a drag moves it by hand.
    std::optional<QPoint> manualDragOffset_;
};

// The one main window; created by the program's main block.
extern TMainForm* MainForm;
