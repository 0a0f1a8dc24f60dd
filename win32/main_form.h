#pragma once

// The main window on Windows: a hidden, borderless picture window of the tray program, shown
// only while a pedometer is plugged in. The same components, fields and handlers as the Qt
// window (window/main_form.h), as Win32 controls; the device session runs in Session, the
// shell's rules in Shell, and this window only shows and forwards.

#include <windows.h>
// wingdi.h's ERROR would rewrite the log level TLogLevel::ERROR; GDI's own value is 0.
#undef ERROR

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "core/configuration.h"
#include "session/program_shell.h"
#include "session/session.h"
#include "session/window_front_end.h"

namespace win32 {

class TTrayIcon;

// Control and menu identifiers: WM_COMMAND names the component by these.
enum TControlId : int {
    idDownload = 101,
    idLogin,
    idRegister,
    idClose,
    idUserName,
    idPassword,
    idForgotPassword,
    idContactUs = 201,
    idConnectionTest,
    idSerialNumber,
    idShowPodManagerFolder,
    idResetDataFlags,
    idDebugLevel0,
    idDebugLevel1,
    idDebugLevel2,
    idDebugLevel3,
    idOpenLogDirectory,
    idAbout,
    idExit,
};

class TMainForm : public TSettings, private TWindowFrontEnd {
  public:
    // Client area 510 x 314, at the desktop's centre, hidden; every component laid out as the
    // window design has it, the detection timer running. FormCreate does the rest.
    explicit TMainForm(HINSTANCE Instance);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Pictures, icons, shape and tray icon, then Init. An exception ends them at the failing
    // step; the caller shows it and the program goes on with what was done.
    void FormCreate();
    // Frees the device object and the log, removes the tray icon; once.
    void FormClose();

    HWND Handle() const { return FHandle; }
    // The tray icon, from FormCreate on; null before.
    TTrayIcon* Tray() const { return TrayIcon.get(); }
    // The image the tray shows now: 0 = device connected, 1 = idle.
    int TrayImage() const { return FTrayImage; }

    // The log, the INI files and the menu's shell commands, on this window's settings.
    TProgramShell Shell{*this};
    // The device session, on this window's settings and INI files.
    TSession Session{*this, Shell.IniPlaces(), *this};

    // Components, in the order of the window design.
    HWND imgBackground = nullptr;
    HICON alNone[2] = {nullptr, nullptr};  // 0 = device connected, 1 = idle
    HMENU PopupMenu1 = nullptr;
    HMENU Support1 = nullptr;
    HMENU DebugLevel1 = nullptr;
    HWND pnlReadyForDownload = nullptr;
    HWND imgVorbixIcon = nullptr;
    HWND lblProcessing = nullptr;
    HWND lblDownloadInfo = nullptr;
    HWND imgDoNotDisconnect = nullptr;
    HWND imgUploadComplete = nullptr;
    HWND ProgressBar = nullptr;
    HWND pnlConnecting = nullptr;
    HWND imgVorbix = nullptr;
    HWND lblInitialProcessing = nullptr;
    HWND lblInitialConnecting = nullptr;
    HWND pnlPairing = nullptr;
    HWND imgQuestion = nullptr;
    HWND lblInstruction = nullptr;
    HWND lblUserName = nullptr;
    HWND lblPassword = nullptr;
    HWND txtUserName = nullptr;
    HWND txtPassword = nullptr;
    HWND lblForgotPassword = nullptr;
    HWND imgMain = nullptr;
    HWND lblcopyright = nullptr;
    HWND lblDate = nullptr;
    HWND btnDownload = nullptr;
    HWND btnLogin = nullptr;
    HWND btnRegister = nullptr;
    HWND btnClose = nullptr;

    // Handlers, named as in the window design. Each runs under the general handler when a
    // message brings it (RunHandler).
    void WMDeviceChange(WPARAM EventCode, LPARAM Broadcast);
    LRESULT WMNCHitTest(WPARAM WParam, LPARAM LParam);
    void tmrDetectUSBChangesTimer();
    void btnDownloadClick();
    void btnLoginClick();
    void btnRegisterClick();
    void btnCloseClick();
    void mnuResetDataFlagsClick();
    void mnuSerialNumberClick();
    void ConnectionTest1Click();
    void ContactUs1Click();
    void ShowPodManagerFolder1Click();
    void OpenLogDirectory1Click();
    void About1Click();
    void Exit1Click();
    // WM_ENDSESSION when the session does end (`How`: its ENDSESSION_ flags): the end of Exit,
    // done before the answer, with a log line.
    void EndOfSession(LPARAM How);
    void dbglvlClick(int Level);
    void lblForgotPasswordLinkClick();

    // A menu command by its identifier, as the tray menu or a WM_COMMAND chooses it.
    void MenuCommand(int Id);
    // Opens PopupMenu1 at `Where` (screen coordinates) and runs the chosen command.
    void OpenTrayMenu(POINT Where);

    // The five pictures of the model's device; a number that names no model leaves them.
    void LoadModelImages(std::uint8_t Model) override;
    // Every component as `State` has it (the session's call; public for the tests).
    using TWindowFrontEnd::ShowState;

    // The picture without the pixels of its top-left pixel's colour: one cut per horizontal
    // run of that colour. The caller owns the region; null when the bitmap cannot be read.
    static HRGN CreateRegionFromBitmap(HBITMAP Bitmap);

  private:
    static LRESULT CALLBACK WindowProcedure(HWND Window, UINT Message, WPARAM WParam,
                                            LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    // Runs `Handler`; an exception that escapes it is shown by the shell's general handler, and
    // the program goes on: nothing may unwind through the system's message dispatch.
    template <typename F>
    void RunHandler(F&& Handler);

    // What the session asks of its front end (session/session.h).
    void ShowReadingProgress(int DayIndex) override;
    void PauseDetection(bool Paused) override;
    std::uintptr_t WindowHandle() const override;

    // The states' widget work (win32/window_states.cpp; the order is session/window_front_end.h's).
    void ShowIdle() override;
    void ShowConnectingPanel() override;
    void ShowPairing() override;
    void ShowReadyToUpload() override;
    void ShowUploadingStep1() override;
    void ShowUploadingStep2() override;
    void ShowUploadComplete() override;
    void ClearAccountFields() override;
    void EnableCloseButton() override;
    bool SessionRunning() const override;
    void StepProgress();
    void SetTrayImage(int Index);
    void EnableDeviceMenuItems(bool Enabled);
    void BringToFront();
    void CentreOnDesktop();

    void CreateComponents();
    void CreatePanels();
    void CreateMenu();
    void Init();
    void CheckDebugLevelItem(int Level);
    void ApplyWindowShape();
    HWND Child(HWND Parent, const wchar_t* Class, DWORD Style, int X, int Y, int Width, int Height,
               int Id = 0);
    HWND Label(HWND Parent, int X, int Y, int Width, int Height);
    HWND Picture(HWND Parent, int X, int Y, int Width, int Height, DWORD Extra = 0);
    HWND Panel(int X, int Y, int Width, int Height);
    void SetPicture(HWND Image, HBITMAP Bitmap);
    void SetText(HWND Control, const std::string& Text);
    static std::string TextOf(HWND Control);

    // tmrDetectUSBChanges: a timer of the window, at the platform's default of one second.
    static constexpr UINT_PTR kDetectionTimer = 1;
    static constexpr UINT kDetectionInterval = 1000;

    HINSTANCE FInstance;
    HWND FHandle = nullptr;
    HFONT FFont = nullptr;
    std::unique_ptr<TTrayIcon> TrayIcon;
    int FTrayImage = 1;
    bool FClosed = false;
    bool FTrayRefused = false;  // the shell refused the icon at creation; Init logs it
};

// The one main window; created by WinMain.
extern TMainForm* MainForm;

}  // namespace win32
