#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/configuration.h"
#include "session/program_shell.h"
#include "session/session.h"
#include "session/window_front_end.h"
#include "window/desktop/tray_shell_services.h"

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
class QtDeviceNotices;
}

// The session states the window shows (window/window_states.cpp).
using TWindowState = TSessionState;

// The main window: a hidden, borderless picture window in the tray, shown only while a pedometer
// is plugged in. The settings that LoadConfiguration reads are its fields through TSettings;
// the device session runs in Session, which this window shows and forwards its events to.
class TMainForm : public QWidget, public TSettings, private TWindowFrontEnd {
    Q_OBJECT

  public:
    // Lays out the components as the window design has them; FormCreate does the rest.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Creation steps, then Init. An exception ends them at the failing step; the caller shows
    // it and the program goes on with what was done.
    void FormCreate();
    // The same, where the caller has written the start line already (Shell.StartLog) before it
    // built this window, so that the log shows the start without waiting for the window's
    // work; `StartLineFailure` is what that raised, if anything. Init takes up its sequence
    // from there: a failure raises again at the log's step and ends Init there, as it would
    // have ended it there.
    void FormCreate(std::exception_ptr StartLineFailure);

    // Brings the window to the front when it is shown: the answer to a second start.
    void BringToFront();

    // Balloons through TrayIcon, links and folders through the services there were before;
    // installed by FormCreate, or earlier by the desktop's facilities (shell/desktop_facilities.h),
    // and taken off again when the window closes or by RemoveTrayShellServices.
    void InstallTrayShellServices();
    void RemoveTrayShellServices();

    // The two INI files of this program, fixed by Init; every access to the settings uses them.
    const TIniPlaces& IniPlaces() const { return Shell.IniPlaces(); }

    // Window states of a device session (window/window_states.cpp). The session moves the
    // window through them; each sets exactly what its state shows.

    // The session's: ends it (both presence flags cleared, base user agent back), then the idle
    // tray icon, window hidden, device menu items and btnClose disabled, pairing edits emptied.
    void ResetToIdle();
    // The session's error dialog: the box of 5001 to 5005, then ResetToIdle, with the detection
    // timer off meanwhile.
    void ShowErrorDialog(int ErrorNumber);
    // The session's: PodPluggedIn set, then the processing panel, connected tray icon, device
    // menu items enabled, progress at 0, today's date, window in front.
    void ShowConnecting();
    // The account panel with the register button and the cursor in txtUserName.
    void ShowPairing() override;
    // The upload panel, "ready to upload", with the upload button focused.
    void ShowReadyToUpload() override;
    // Reading step: upload button disabled, cable picture shown, progress at 1 of 3.
    void ShowUploadingStep1() override;
    // The reading step's percentage while day `DayIndex` (0..14) is looked at.
    void ShowReadingProgress(int DayIndex) override;
    // Sending step: progress at 2 of 3.
    void ShowUploadingStep2() override;
    // Upload done: success picture, view-results button focused, upload button hidden.
    void ShowUploadComplete() override;
    // The five pictures of the model's device; a number that names no model leaves them.
    void LoadModelImages(std::uint8_t Model) override;
    void btnCloseClick();

  signals:
    // The window has just been put in `State`, before the sequence that put it there goes on:
    // the one moment a short-lived state such as Connecting can be seen from outside.
    void WindowStateEntered(TWindowState State);

  public:
    // The session's buttons (window/session_buttons.cpp).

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

    // The log, the INI files and the menu's shell commands, on this window's settings.
    TProgramShell Shell{*this};
    // The device session: the device object, the service client, the presence flags and the
    // sequences, on this window's settings and INI files.
    TSession Session{*this, Shell.IniPlaces(), *this};

    // Plug detection and the plug-in sequence, run by the session (window/plug_detection.cpp
    // forwards): notices only record whether one of our pedometers is in; the one-second tick
    // compares that with the session and starts or ends it.
    void WMDeviceChange(std::uint32_t EventCode, const std::string& InterfacePath);
    void PodArrival(const std::string& sVID, const std::string& sPID);
    void PodRemoval(const std::string& sVID, const std::string& sPID);
    void tmrDetectUSBChangesTimer();
    void PodUnPlugged();
    void PodPlugged();
    void SetupDevice(std::uint8_t Model);

    // The source of the device notices, started by Init; null before.
    platform::QtDeviceNotices* DeviceNotices = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Every time it is shown, the window is placed at the centre of the screen it opens on.
    void showEvent(QShowEvent* event) override;

  private:
    // What the session asks of its front end (session/session.h).
    void PauseDetection(bool Paused) override;
    std::uintptr_t WindowHandle() const override;
    // The widget parts of Idle and Connecting; the session changes its flags first.
    void ShowIdle() override;
    void ShowConnectingPanel() override;
    // The parts the states share (session/window_front_end.h).
    void ClearAccountFields() override;
    void EnableCloseButton() override;
    bool SessionRunning() const override;

    void CreateComponents();
    void CreateMenu();
    void CreatePanels();
    void Init();
    // Init's start line: written now, or the outcome of the caller's writing it earlier.
    std::optional<std::exception_ptr> earlyStartLine_;
    void LoadConfiguration();
    void CheckDebugLevelItem(int level);
    void FormClose();
    void Exit1Click();

    // Creation steps of the tray shell (window/window_shape.cpp, window/tray_menu.cpp).
    void ApplyWindowShape();
    void ShowWelcomeMessage();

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

    // Tray menu with the session's menu commands, and the window shape (window/tray_menu.cpp,
    // window/window_shape.cpp). An exception from a menu command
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
    // or came back (window/no_tray.cpp).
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
