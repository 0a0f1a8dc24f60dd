#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "device/orv_device.h"

#include "service/service_client.h"
#include "shell/configuration.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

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

    // The session's buttons (workflow/upload.cpp, workflow/registration.cpp).

    // Reads today and every day not yet uploaded, sends them in one request and, on "TRUE",
    // flags them on the device. Any failure is logged with its cause and shown as 5004.
    void btnDownloadClick();
    // Pairs the device with the typed account; on success the window is ready to upload, on a
    // refusal the fields stay as typed for another try.
    void btnRegisterClick();
    // Opens SITEURL, as configured, in the user's browser.
    void btnLoginClick();
    // The device of the running session; the service client reads its serial number too.
    std::unique_ptr<ORVDeviceClass> ORVDevice;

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

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateComponents();
    void CreateMenu();
    void CreatePanels();
    void Init();
    void LoadConfiguration();
    void CheckDebugLevelItem(int level);
    void FormClose();
    void Exit1Click();

    // Steps whose behaviour arrives with the tray shell and the device session.
    void ApplyWindowShape();
    void SetupDevice(std::uint8_t Model);
    void ShowWelcomeMessage();

    TIniPlaces FIniPlaces;
    QActionGroup* debugLevelGroup_ = nullptr;
    bool closed_ = false;
};

// The one main window; created by the program's main block.
extern TMainForm* MainForm;
