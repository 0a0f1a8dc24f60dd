/*
 * Builds the program's borderless main window with its panels and tray menu, and turns Windows
 * messages into calls on Session and Shell. Construction has two stages: the constructor makes the
 * hidden window, controls, menu and detection timer, then FormCreate loads pictures, shows the
 * tray icon and calls Init for captions, log, configuration and device. Messages pass from
 * WindowProcedure to HandleMessage, which offers each to the tray icon first. Buttons, tray menu
 * and posted commands meet in MenuCommand, and RunHandler catches what handlers throw. FormClose
 * releases the tray icon, device and log once, whichever way the program ends.
 */
#include "win32/main_form.h"
// windows.h (through main_form.h) first: the shell headers rely on its types.
#include <commctrl.h>
#include <dbt.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/shell_services.h"
#include "platform/text_windows.h"
#include "win32/desktop/check_previous.h"
#include "win32/desktop/tray_icon.h"
#include "win32/resources.h"

namespace win32 {

// Not owned: RunProgram points it at its local form once the check for a running instance has
// passed, and sets it back to null after FormClose.
TMainForm* MainForm = nullptr;

namespace {

using appstrings::Text;

constexpr wchar_t kWindowClass[] = L"TPodManagerMainForm";
constexpr wchar_t kPanelClass[] = L"TPodManagerPanel";

// The tray icon sees each message before the window does, so this number must not be used for
// anything else sent to the window.
constexpr UINT kTrayMessage = WM_APP + 1;

// Client area of the window design, and its middle band's white where the panels lie.
constexpr int kClientWidth = 510, kClientHeight = 314;
constexpr COLORREF kBody = RGB(0xff, 0xff, 0xff);
constexpr COLORREF kFooter = RGB(0xf2, 0xf0, 0xf5);  // the background picture's footer
constexpr COLORREF kStatus = RGB(0x80, 0x00, 0x80);  // the panels' status lines

// The device pictures are 134 x 120; the question pictures 108 x 100 and 112 x 78, so their
// place holds either, centred.
constexpr int kDeviceWidth = 134, kDeviceHeight = 120;
constexpr int kQuestionWidth = 112, kQuestionHeight = 100;
// The status column starts 20 pixels right of the 134-pixel device picture and ends at 154 + 300 =
// 454, inside the 467-pixel panels.
constexpr int kStatusLeft = 154, kStatusWidth = 300;

// Tahoma 8 pt at 96 pixels per inch, whatever the system's setting: the design is in pixels.
constexpr int kFontPixels = 11;

// Made at the first call and shared from then on by the window classes and the colour messages, so
// no caller may delete it. FooterBrush works the same way.
HBRUSH BodyBrush() {
    static const HBRUSH brush = ::CreateSolidBrush(kBody);
    return brush;
}
HBRUSH FooterBrush() {
    static const HBRUSH brush = ::CreateSolidBrush(kFooter);
    return brush;
}

// Panels hand their children's notices to the main window, which owns every handler.
LRESULT CALLBACK PanelProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            // The root's answer is handed back because the colour messages return a brush. Without
            // this forwarding, clicks on the link and the colours of labels inside a panel would
            // stop at the panel.
            return ::SendMessageW(::GetAncestor(Window, GA_ROOT), Message, WParam, LParam);
        default:
            return ::DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// Covers the panel class only; the constructor registers the main window's class itself.
void RegisterClasses(HINSTANCE Instance) {
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = PanelProcedure;
    panel.hInstance = Instance;
    panel.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    panel.hbrBackground = BodyBrush();
    panel.lpszClassName = kPanelClass;
    // Registering twice (a second window in the tests) fails harmlessly with the class there.
    ::RegisterClassExW(&panel);
}

std::wstring Wide(const std::string& Text) {
    return platform::WideText(Text);
}

}  // namespace

// The order matters: the common controls and both classes must exist before any window is made,
// and the font before CreateComponents, since Child sends it to each control. The window has no
// WS_VISIBLE, so it stays hidden. A failure to make the window or a required control throws.
TMainForm::TMainForm(HINSTANCE Instance) : FInstance(Instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_PROGRESS_CLASS | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    RegisterClasses(Instance);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = WindowProcedure;
    form.hInstance = Instance;
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = BodyBrush();
    form.hIcon = ::LoadIconW(Instance, L"MAINICON");
    form.lpszClassName = kWindowClass;
    ::RegisterClassExW(&form);

    // No border, no caption: the client area is the whole window.
    FHandle = ::CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0,
                                0, kClientWidth, kClientHeight, nullptr, nullptr, Instance, this);
    if (FHandle == nullptr) {
        throw std::runtime_error("CreateWindowExW: " + platform::SystemErrorText(::GetLastError()));
    }
    CentreOnDesktop();
    // A negative height asks for the character height rather than the cell height: 8 points at 96
    // pixels per inch is 8 * 96 / 72 = 10.67, rounded to 11.
    FFont = ::CreateFontW(-kFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    CreateComponents();
    ::SetTimer(FHandle, kDetectionTimer, kDetectionInterval, nullptr);
}

// FormClose does nothing here if it has already run. The user data is cleared before DestroyWindow
// so that the last messages go to DefWindowProcW and not to an object being destroyed.
TMainForm::~TMainForm() {
    FormClose();
    if (FHandle != nullptr) {
        ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        ::DestroyWindow(FHandle);
    }
    if (PopupMenu1 != nullptr) {
        ::DestroyMenu(PopupMenu1);  // and its submenus
    }
    // The tray icon only borrows these, so they are destroyed after FormClose has removed it.
    for (HICON icon : alNone) {
        if (icon != nullptr) {
            ::DestroyIcon(icon);
        }
    }
    // Deleted after the window, because the controls draw with it until they are gone.
    if (FFont != nullptr) {
        ::DeleteObject(FFont);
    }
}

// Makes one child control with the form's font. The id travels in the menu parameter, as Windows
// wants for child windows, and comes back as the low word of WM_COMMAND. It throws on failure, so
// a control made here is never null afterwards.
HWND TMainForm::Child(HWND Parent, const wchar_t* Class, DWORD Style, int X, int Y, int Width,
                      int Height, int Id) {
    HWND control = ::CreateWindowExW(
        0, Class, L"", WS_CHILD | WS_CLIPSIBLINGS | Style, X, Y, Width, Height, Parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), FInstance, nullptr);
    if (control == nullptr) {
        throw std::runtime_error("CreateWindowExW " + platform::Utf8Text(Class) + ": " +
                                 platform::SystemErrorText(::GetLastError()));
    }
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    return control;
}

// SS_NOPREFIX shows an ampersand as typed instead of underlining the next letter, and
// SS_CENTERIMAGE centres the line vertically. Without SS_NOTIFY a static control is transparent to
// the mouse, which lets the window be dragged by its labels.
HWND TMainForm::Label(HWND Parent, int X, int Y, int Width, int Height) {
    return Child(Parent, L"STATIC", WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, X, Y,
                 Width, Height);
}

HWND TMainForm::Picture(HWND Parent, int X, int Y, int Width, int Height, DWORD Extra) {
    // SS_REALSIZECONTROL keeps the place of the design whatever size the bitmap has.
    return Child(Parent, L"STATIC", WS_VISIBLE | SS_BITMAP | SS_REALSIZECONTROL | Extra, X, Y,
                 Width, Height);
}

// Created without WS_VISIBLE: a panel stays hidden until it is shown explicitly.
HWND TMainForm::Panel(int X, int Y, int Width, int Height) {
    return Child(FHandle, kPanelClass, WS_CLIPCHILDREN, X, Y, Width, Height);
}

// Sets places and styles only; apart from the X button, the texts come later from Init.
void TMainForm::CreateComponents() {
    imgBackground = Picture(FHandle, 0, 0, 497, 299);
    imgMain = Picture(FHandle, 0, 61, 497, 220);
    CreatePanels();

    lblDate = Label(FHandle, 16, 257, 300, 16);
    lblcopyright = Label(FHandle, 16, 283, 330, 14);

    // The three action buttons share the bottom-right corner; one shows at a time.
    constexpr DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    // The right edges line up at 483: 386 + 97, 346 + 137, 421 + 62, and 454 + 29 for the X
    // button. A changed width needs its left edge moved as well. Of the three action buttons only
    // btnDownload starts visible.
    btnDownload = Child(FHandle, L"BUTTON", WS_VISIBLE | button, 386, 260, 97, 25, idDownload);
    btnLogin = Child(FHandle, L"BUTTON", button, 346, 260, 137, 25, idLogin);
    btnRegister = Child(FHandle, L"BUTTON", button, 421, 260, 62, 25, idRegister);
    btnClose = Child(FHandle, L"BUTTON", WS_VISIBLE | button, 454, 18, 29, 25, idClose);
    ::SetWindowTextW(btnClose, L"X");
    ::EnableWindow(btnClose, FALSE);

    // Pictures lowest, so that the panels, labels and buttons draw over them.
    ::SetWindowPos(imgMain, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(imgBackground, HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    CreateMenu();
}

// The three panels overlap in the middle band of the window, so showing one means hiding the
// others. Children are placed relative to their panel, not to the window.
void TMainForm::CreatePanels() {
    pnlReadyForDownload = Panel(16, 108, 467, 130);
    // The success picture uppermost, then the cable, then the device: each later one is
    // moved to the top in turn.
    imgVorbixIcon = Picture(pnlReadyForDownload, 0, 5, kDeviceWidth, kDeviceHeight);
    imgDoNotDisconnect = Picture(pnlReadyForDownload, 0, 5, kDeviceWidth, kDeviceHeight);
    imgUploadComplete = Picture(pnlReadyForDownload, 0, 5, kDeviceWidth, kDeviceHeight);
    // The pictures share one place. The device picture at the bottom stays visible and is
    // uncovered when the two above it are hidden.
    for (HWND image : {imgVorbixIcon, imgDoNotDisconnect, imgUploadComplete}) {
        ::SetWindowPos(image, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    ::ShowWindow(imgDoNotDisconnect, SW_HIDE);
    ::ShowWindow(imgUploadComplete, SW_HIDE);
    lblProcessing = Label(pnlReadyForDownload, kStatusLeft, 24, kStatusWidth, 21);
    lblDownloadInfo = Label(pnlReadyForDownload, kStatusLeft, 48, kStatusWidth, 16);
    // The range is 0 to 3 with a step of 1, so three steps fill the bar.
    ProgressBar =
        Child(pnlReadyForDownload, PROGRESS_CLASSW, WS_VISIBLE, kStatusLeft, 78, kStatusWidth, 20);
    ::SendMessageW(ProgressBar, PBM_SETRANGE32, 0, 3);
    ::SendMessageW(ProgressBar, PBM_SETSTEP, 1, 0);
    ::SendMessageW(ProgressBar, PBM_SETPOS, 0, 0);

    // The processing panel is the only one visible at start.
    pnlConnecting = Panel(16, 111, 467, 130);
    ::ShowWindow(pnlConnecting, SW_SHOWNA);
    imgVorbix = Picture(pnlConnecting, 0, 5, kDeviceWidth, kDeviceHeight);
    lblInitialProcessing = Label(pnlConnecting, kStatusLeft, 40, kStatusWidth, 21);
    lblInitialConnecting = Label(pnlConnecting, kStatusLeft, 64, kStatusWidth, 15);

    pnlPairing = Panel(7, 104, 488, 137);
    imgQuestion = Picture(pnlPairing, 9, 18, kQuestionWidth, kQuestionHeight, SS_CENTERIMAGE);
    lblInstruction = Label(pnlPairing, 135, 10, 345, 16);
    lblUserName = Label(pnlPairing, 135, 42, 100, 16);
    lblPassword = Label(pnlPairing, 135, 74, 100, 16);
    // ES_AUTOHSCROLL lets the user type text longer than the 180-pixel field shows.
    constexpr DWORD edit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    txtUserName = Child(pnlPairing, L"EDIT", edit, 240, 40, 180, 21, idUserName);
    txtPassword = Child(pnlPairing, L"EDIT", edit | ES_PASSWORD, 240, 72, 180, 21, idPassword);
    // The themed edit shows a dot; the design asks for "*" for each character.
    ::SendMessageW(txtPassword, EM_SETPASSWORDCHAR, L'*', 0);
    // Made directly and not through Child, which would throw. The link class is missing without
    // version 6 of the common controls, and the program can run without the link, so null is
    // allowed here and must be checked at each use.
    lblForgotPassword = ::CreateWindowExW(
        0, WC_LINK, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 240, 100, 180, 16, pnlPairing,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(idForgotPassword)), FInstance, nullptr);
    if (lblForgotPassword != nullptr) {
        ::SendMessageW(lblForgotPassword, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), FALSE);
    }
}

// Builds the tray menu with empty captions, which Init fills in by command id. Once attached, the
// submenus belong to PopupMenu1, so destroying that one menu frees all three.
void TMainForm::CreateMenu() {
    // Inserting by position at the current item count appends the item. The const_cast is
    // acceptable because the call only reads the text.
    const auto item = [](HMENU Menu, UINT Id, UINT Type = MFT_STRING) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
        info.fType = Type;
        info.wID = Id;
        info.dwTypeData = const_cast<wchar_t*>(L"");
        ::InsertMenuItemW(Menu, ::GetMenuItemCount(Menu), TRUE, &info);
    };
    const auto submenu = [](HMENU Menu, HMENU Sub, const wchar_t* Caption) {
        ::AppendMenuW(Menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(Sub), Caption);
    };
    PopupMenu1 = ::CreatePopupMenu();
    Support1 = ::CreatePopupMenu();
    DebugLevel1 = ::CreatePopupMenu();
    submenu(PopupMenu1, Support1, L"");
    item(Support1, idContactUs);
    item(Support1, idConnectionTest);
    item(Support1, idSerialNumber);
    item(Support1, idShowPodManagerFolder);
    ::AppendMenuW(Support1, MF_SEPARATOR, 0, nullptr);  // N2
    item(Support1, idResetDataFlags);
    // The Debug Level submenu keeps its English captions; its items are radio items.
    submenu(Support1, DebugLevel1, L"Debug Level");
    ::AppendMenuW(DebugLevel1, MF_STRING, idDebugLevel0, L"Error");
    ::AppendMenuW(DebugLevel1, MF_STRING, idDebugLevel1, L"Warn");
    ::AppendMenuW(DebugLevel1, MF_STRING, idDebugLevel2, L"Info");
    ::AppendMenuW(DebugLevel1, MF_STRING, idDebugLevel3, L"Debug");
    // Relies on the four level ids being consecutive. MIIM_FTYPE alone is set, so the captions
    // stay; MFT_RADIOCHECK turns the check mark into a radio dot.
    for (UINT id = idDebugLevel0; id <= idDebugLevel3; ++id) {
        MENUITEMINFOW radio{};
        radio.cbSize = sizeof radio;
        radio.fMask = MIIM_FTYPE;
        radio.fType = MFT_STRING | MFT_RADIOCHECK;
        ::SetMenuItemInfoW(DebugLevel1, id, FALSE, &radio);
    }
    item(PopupMenu1, idOpenLogDirectory);
    item(PopupMenu1, idAbout);
    ::AppendMenuW(PopupMenu1, MF_SEPARATOR, 0, nullptr);  // N1
    item(PopupMenu1, idExit);
    EnableDeviceMenuItems(false);
}

// Second stage, run after the check for a running instance, so that a second start never shows a
// tray icon. The icons are loaded before the tray icon that shows them, and Init comes last
// because it may throw: by then the icon and its menu are in place.
void TMainForm::FormCreate() {
    Session.PodPluggedIn = false;
    SetPicture(imgBackground,
               static_cast<HBITMAP>(::LoadImageW(FInstance, MAKEINTRESOURCEW(kBackgroundBitmap),
                                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    SetPicture(imgMain,
               static_cast<HBITMAP>(::LoadImageW(FInstance, MAKEINTRESOURCEW(kMainBitmap),
                                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    // The system's small icon size, used for both width and height, so the image that best fits
    // the notification area is picked from the resource.
    const int small = ::GetSystemMetrics(SM_CXSMICON);
    // Index 0 is the connected image and index 1 the idle one; FTrayImage holds the index now
    // shown.
    for (int index : {0, 1}) {
        alNone[index] = static_cast<HICON>(
            ::LoadImageW(FInstance, MAKEINTRESOURCEW(index == 0 ? kConnectedIcon : kIdleIcon),
                         IMAGE_ICON, small, small, 0));
    }
    TrayIcon = std::make_unique<TTrayIcon>(FHandle, kTrayMessage,
                                           [this](POINT Where) { OpenTrayMenu(Where); });
    FTrayImage = 1;
    // A refusal is only remembered here, because the log starts later, in Init.
    FTrayRefused = !TrayIcon->Show(alNone[1], TProgramShell::TrayHint());
    ApplyWindowShape();
    Init();
}

// Captions come first and need no log. StartLog must come before the WriteLog calls below, and the
// configuration is loaded before the debug level, reminder link and device are set up. An
// exception ends Init at that step, and RunProgram then shows it and carries on.
void TMainForm::Init() {
    using namespace appstrings;
    // The local wide string keeps the text alive during the call. MIIM_STRING changes the caption
    // only and leaves id, type and state alone.
    const auto caption = [](HMENU Menu, UINT Item, bool ByPosition, appstrings::Id TextId) {
        const std::wstring text = Wide(Text(TextId));
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = const_cast<wchar_t*>(text.c_str());
        ::SetMenuItemInfoW(Menu, Item, ByPosition ? TRUE : FALSE, &info);
    };
    // The Support submenu was attached without a command id, so it is found by position. It must
    // stay the first entry of PopupMenu1, or another entry would get its caption.
    caption(PopupMenu1, 0, true, SMenuSupport);
    caption(PopupMenu1, idAbout, false, SMenuAbout);
    caption(PopupMenu1, idExit, false, SMenuExit);
    caption(Support1, idContactUs, false, SMenuContactUs);
    caption(Support1, idConnectionTest, false, SMenuConnectionTest);
    caption(Support1, idSerialNumber, false, SMenuSerialNumber);
    caption(Support1, idShowPodManagerFolder, false, SMenuOpenProgramFolder);
    caption(PopupMenu1, idOpenLogDirectory, false, SMenuOpenLogFolder);
    caption(Support1, idResetDataFlags, false, SMenuResetDataFlags);

    SetText(lblcopyright, TProgramShell::ProductNotice());
    SetText(lblInstruction, Text(SMsgEnterCredentials));
    SetText(lblUserName, Text(SLabelUserName));
    SetText(lblPassword, Text(SLabelPassword));
    Session.WM_PodPluggedIn = false;
    SetText(FHandle, Text(SAppTitle));
    SetText(btnDownload, Text(SButtonUpload));
    SetText(btnLogin, Text(SButtonViewResults));
    SetText(btnRegister, Text(SButtonRegister));
    SetText(lblInitialConnecting, Text(SMsgConnectingToSite));
    SetText(lblInitialProcessing, Text(SMsgInProgress));
    Session.ServiceClient.ResetUserAgent();
    ::EnableWindow(btnClose, FALSE);
    DeviceUsed = kRM270.Number;

    Shell.StartLog();
    if (TrayIcon) {
        TrayIcon->SetHint(TProgramShell::TrayHint());
    }
    // Reports the refusal FormCreate remembered, now that the log is open.
    if (FTrayRefused) {
        WriteLog("Init - the notification area refused the tray icon", TLogLevel::WARN);
    }
    Shell.LoadConfiguration();
    // Marked after loading, so that the menu shows the level in force once the configuration has
    // been read.
    CheckDebugLevelItem(DBG_LVL);

    if (const auto link = Shell.ForgotPasswordLink()) {
        if (lblForgotPassword != nullptr) {
            // The target stays with the shell's rule; the markup carries the visible text only.
            SetText(lblForgotPassword, "<a>" + link->Text + "</a>");
            ::ShowWindow(lblForgotPassword, SW_SHOWNA);
        } else {
            WriteLog("Init - no link control (comctl32 6 missing): the reminder link is not shown",
                     TLogLevel::WARN);
        }
    } else if (lblForgotPassword != nullptr) {
        ::ShowWindow(lblForgotPassword, SW_HIDE);
    }

    Session.SetupDevice(DeviceUsed);
    Shell.ShowWelcomeMessage();
}

// Moves the radio mark to the given level: 2 marks idDebugLevel0 + 2, "Info", and clears the other
// three. A level outside 0 to 3 leaves no item marked.
void TMainForm::CheckDebugLevelItem(int Level) {
    if (Level >= 0 && Level <= 3) {
        ::CheckMenuRadioItem(DebugLevel1, idDebugLevel0, idDebugLevel3,
                             static_cast<UINT>(idDebugLevel0 + Level), MF_BYCOMMAND);
        return;
    }
    for (UINT id = idDebugLevel0; id <= idDebugLevel3; ++id) {
        ::CheckMenuItem(DebugLevel1, id, MF_BYCOMMAND | MF_UNCHECKED);
    }
}

// Reached from WM_CLOSE, the end of the session, RunProgram and the destructor; FClosed makes
// every call after the first do nothing. The timer stops first, so that no new detection tick is
// raised once the device is gone.
void TMainForm::FormClose() {
    if (FClosed) {
        return;
    }
    FClosed = true;
    if (FHandle != nullptr) {
        ::KillTimer(FHandle, kDetectionTimer);
    }
    TrayIcon.reset();
    // The service client drops its pointer before the device is destroyed, so it is not left
    // pointing at freed memory. The log closes last.
    Session.ServiceClient.SetDevice(nullptr);
    Session.ORVDevice.reset();
    Shell.CloseLog();
}

void TMainForm::SetText(HWND Control, const std::string& Text) {
    ::SetWindowTextW(Control, Wide(Text).c_str());
}

// The extra character is room for the terminating zero, which GetWindowTextW writes but does not
// count. For "abc" the buffer holds 4 characters and is cut back to 3; an empty control gives an
// empty string.
std::string TMainForm::TextOf(HWND Control) {
    const int length = ::GetWindowTextLengthW(Control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(Control, text.data(), length + 1)));
    return platform::Utf8Text(text);
}

// Takes over the bitmap: it is deleted when a later call replaces it, so the caller must not
// delete it or give it to two controls. Setting the same bitmap again keeps it, and a null bitmap
// clears the picture.
void TMainForm::SetPicture(HWND Image, HBITMAP Bitmap) {
    const auto old = reinterpret_cast<HBITMAP>(
        ::SendMessageW(Image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(Bitmap)));
    if (old != nullptr && old != Bitmap) {
        ::DeleteObject(old);
    }
}

// Uses the work area, which leaves out the taskbar, or the whole primary screen if that query
// fails. For a work area of 1920 x 1040 the window goes to (1920 - 510) / 2 = 705 and (1040 - 314)
// / 2 = 363.
void TMainForm::CentreOnDesktop() {
    RECT work{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    const int left = work.left + (work.right - work.left - kClientWidth) / 2;
    const int top = work.top + (work.bottom - work.top - kClientHeight) / 2;
    ::SetWindowPos(FHandle, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs a handler and shows the user whatever it throws. An exception must not leave the window
// procedure, because the frames above it belong to Windows.
template <typename F>
void TMainForm::RunHandler(F&& Handler) {
    try {
        std::forward<F>(Handler)();
    } catch (...) {
        TProgramShell::ShowException(std::current_exception());
    }
}

LRESULT CALLBACK TMainForm::WindowProcedure(HWND Window, UINT Message, WPARAM WParam,
                                            LPARAM LParam) {
    // The constructor passes its own pointer to CreateWindowExW, and this is where it is stored in
    // the window. A few messages arrive even earlier and find no form, so they get the default
    // treatment below.
    if (Message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
        ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<TMainForm*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (form == nullptr) {
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    }
    if (form->FHandle == nullptr) {
        form->FHandle = Window;  // messages of CreateWindowExW itself
    }
    return form->HandleMessage(Message, WParam, LParam);
}

// Answers the window's messages, those the panels forward included. Work that may throw goes
// through RunHandler; a message that breaks out of the switch gets the default handling.
LRESULT TMainForm::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
    // Null before FormCreate and after FormClose; tray messages arriving then fall through to the
    // default handling.
    if (TrayIcon) {
        LRESULT result = 0;
        if (TrayIcon->HandleMessage(Message, WParam, LParam, result)) {
            return result;
        }
    }
    // A registered message has no constant to switch on; 0 is never sent.
    if (Message != 0 && Message == InstanceQuitMessage()) {
        WriteLog("InstanceQuitMessage - PodManager.exe --quit asks the program to end",
                 TLogLevel::INFO);
        // Posted, so that the asking program has its answer before this one ends.
        if (!::PostMessageW(FHandle, WM_COMMAND, idExit, 0)) {
            WriteLog("InstanceQuitMessage - cannot post the Exit command: " +
                         platform::SystemErrorText(::GetLastError()),
                     TLogLevel::ERROR);
            return 0;
        }
        return InstanceQuitTaken;
    }
    switch (Message) {
        case WM_QUERYENDSESSION:
            // Nothing here is worth keeping the user from logging off or shutting down.
            return TRUE;
        case WM_ENDSESSION:
            // FALSE means the end of the session was called off, so the program keeps running.
            if (WParam != FALSE) {
                RunHandler([this, LParam] { EndOfSession(LParam); });
            }
            return 0;
        case WM_NCHITTEST:
            return WMNCHitTest(WParam, LParam);
        case WM_DEVICECHANGE: {
            // The system's answer first; the notice's own work never changes it.
            const LRESULT result = ::DefWindowProcW(FHandle, Message, WParam, LParam);
            RunHandler([&] { WMDeviceChange(WParam, LParam); });
            return result;
        }
        case WM_TIMER:
            if (WParam == kDetectionTimer) {
                RunHandler([this] { tmrDetectUSBChangesTimer(); });
                return 0;
            }
            break;
        case WM_COMMAND:
            // Menu commands and the posted Exit carry no control handle, and button clicks carry
            // BN_CLICKED. Other control notices, such as an edit field reporting changed text,
            // meet neither condition and must not be taken for commands.
            if (HIWORD(WParam) == BN_CLICKED || LParam == 0) {
                const int id = LOWORD(WParam);
                RunHandler([this, id] { MenuCommand(id); });
                return 0;
            }
            break;
        case WM_NOTIFY: {
            const auto* notice = reinterpret_cast<const NMHDR*>(LParam);
            // NM_CLICK is the mouse and NM_RETURN the Return key on the focused link.
            if (notice->idFrom == idForgotPassword &&
                (notice->code == NM_CLICK || notice->code == NM_RETURN)) {
                RunHandler([this] { lblForgotPasswordLinkClick(); });
                return 0;
            }
            break;
        }
        // The status labels lie on panels, so this message reaches the window through
        // PanelProcedure. The text background and the returned brush must be the same colour, or
        // the text would stand in a box of another shade. Windows does not delete the returned
        // brush, which is why a shared one can be used.
        case WM_CTLCOLORSTATIC: {
            const auto dc = reinterpret_cast<HDC>(WParam);
            const auto control = reinterpret_cast<HWND>(LParam);
            const bool status = control == lblProcessing || control == lblDownloadInfo ||
                                control == lblInitialProcessing || control == lblInitialConnecting;
            ::SetTextColor(dc, status ? kStatus : RGB(0, 0, 0));
            const bool footer = control == lblcopyright;
            ::SetBkColor(dc, footer ? kFooter : kBody);
            return reinterpret_cast<LRESULT>(footer ? FooterBrush() : BodyBrush());
        }
        case WM_CLOSE:
            // FormClose runs while the window still exists, so the tray icon is removed before its
            // owner is. WM_DESTROY then posts the quit message that ends RunMessageLoop.
            RunHandler([this] { FormClose(); });
            ::DestroyWindow(FHandle);
            return 0;
        case WM_DESTROY:
            FHandle = nullptr;
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(FHandle, Message, WParam, LParam);
}

LRESULT TMainForm::WMNCHitTest(WPARAM WParam, LPARAM LParam) {
    // The window's own surface drags it, as a title bar would. Pictures and labels laid on it
    // answer HTTRANSPARENT and so land here too; panels, buttons and edits answer for
    // themselves and keep their clicks.
    const LRESULT answer = ::DefWindowProcW(FHandle, WM_NCHITTEST, WParam, LParam);
    return answer == HTCLIENT ? HTCAPTION : answer;
}

// Passes on the arrival or completed removal of a device interface and ignores every other event.
// The checks run left to right: the header is read only when it is not null and the event code is
// one that carries it, and the cast to the interface structure follows only after the type
// matches.
void TMainForm::WMDeviceChange(WPARAM EventCode, LPARAM Broadcast) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(Broadcast);
    if (header == nullptr ||
        (EventCode != DBT_DEVICEARRIVAL && EventCode != DBT_DEVICEREMOVECOMPLETE) ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(Broadcast);
    // dbcc_name runs to the structure's end, zero-terminated; never read past the size given.
    const std::size_t room =
        header->dbch_size > offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)
            ? (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) /
                  sizeof(wchar_t)
            : 0;
    // For example, with dbch_size 128 and the name at offset 28, room is (128 - 28) / 2 = 50
    // characters, and the loop stops at the zero or after 50. The size comparison comes before the
    // subtraction, which would otherwise wrap around for a short structure.
    std::size_t length = 0;
    while (length < room && device->dbcc_name[length] != L'\0') {
        ++length;
    }
    Session.WMDeviceChange(static_cast<std::uint32_t>(EventCode),
                           platform::Utf8Text(std::wstring_view(device->dbcc_name, length)));
}

void TMainForm::tmrDetectUSBChangesTimer() {
    Session.DetectionTick();
}

// One table for the window's buttons, the tray menu and the Exit command posted on a quit request.
// Its callers wrap it in RunHandler, so the methods below may throw. An unknown id does nothing.
void TMainForm::MenuCommand(int Id) {
    switch (Id) {
        case idDownload:
            btnDownloadClick();
            break;
        case idLogin:
            btnLoginClick();
            break;
        case idRegister:
            btnRegisterClick();
            break;
        case idClose:
            btnCloseClick();
            break;
        case idContactUs:
            ContactUs1Click();
            break;
        case idConnectionTest:
            ConnectionTest1Click();
            break;
        case idSerialNumber:
            mnuSerialNumberClick();
            break;
        case idShowPodManagerFolder:
            ShowPodManagerFolder1Click();
            break;
        case idResetDataFlags:
            mnuResetDataFlagsClick();
            break;
        // The ids are consecutive, so the difference is the level itself: idDebugLevel3 gives 3.
        case idDebugLevel0:
        case idDebugLevel1:
        case idDebugLevel2:
        case idDebugLevel3:
            dbglvlClick(Id - idDebugLevel0);
            break;
        case idOpenLogDirectory:
            OpenLogDirectory1Click();
            break;
        case idAbout:
            About1Click();
            break;
        case idExit:
            Exit1Click();
            break;
        default:
            break;
    }
}

void TMainForm::OpenTrayMenu(POINT Where) {
    // The menu closes when the user clicks elsewhere only if the window is in front first, and
    // the message after it lets the shell take the click (the documented pairing).
    ::SetForegroundWindow(FHandle);
    // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND, and 0 when the menu is
    // dismissed. The command therefore runs only after the menu has closed and WM_NULL has been
    // posted.
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenuEx(PopupMenu1, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, Where.x,
                           Where.y, FHandle, nullptr));
    ::PostMessageW(FHandle, WM_NULL, 0, 0);
    if (chosen != 0) {
        RunHandler([this, chosen] { MenuCommand(static_cast<int>(chosen)); });
    }
}

void TMainForm::btnDownloadClick() {
    Session.Upload();
}

void TMainForm::btnRegisterClick() {
    // No second pairing while this request runs its message-loop passes.
    ::EnableWindow(btnRegister, FALSE);
    // A refusal leaves both fields as typed for another try; Ready to upload empties them.
    static_cast<void>(Session.RegisterDevice(TextOf(txtUserName), TextOf(txtPassword)));
    ::EnableWindow(btnRegister, TRUE);
}

void TMainForm::btnLoginClick() {
    Shell.OpenResultsSite();
}

// The X button only puts the session back to idle; the program goes on running, and Exit is the
// command that ends it.
void TMainForm::btnCloseClick() {
    Session.ResetToIdle();
}

void TMainForm::mnuResetDataFlagsClick() {
    Session.ResetDataFlags();
}

void TMainForm::mnuSerialNumberClick() {
    Session.ShowSerialNumber();
}

void TMainForm::ConnectionTest1Click() {
    Session.ConnectionTest();
}

void TMainForm::ContactUs1Click() {
    Shell.OpenContactPage();
}

void TMainForm::ShowPodManagerFolder1Click() {
    TProgramShell::OpenProgramFolder();
}

void TMainForm::OpenLogDirectory1Click() {
    TProgramShell::OpenLogFolder();
}

void TMainForm::About1Click() {
    Shell.ShowAbout();
}

// Sent, not posted: FormClose and DestroyWindow have both run when this returns, so nothing after
// it may use the window. The form object itself still exists, as RunProgram owns it.
void TMainForm::Exit1Click() {
    ::SendMessageW(FHandle, WM_CLOSE, 0, 0);
}

// Does the work of Exit within the one message and logs the reason first, since FormClose closes
// the log. If both flags are set, the installation is named; with neither, as at a shutdown, no
// reason is added.
void TMainForm::EndOfSession(LPARAM How) {
    // ENDSESSION_CLOSEAPP: an installer, through the restart manager, needs the program's files.
    const char* why = (How & ENDSESSION_CLOSEAPP) != 0 ? " (an installation closes programs)"
                      : (How & ENDSESSION_LOGOFF) != 0 ? " (log off)"
                                                       : "";
    WriteLog(std::string("WM_ENDSESSION - Windows ends the session") + why +
                 ": the program ends as its Exit does",
             TLogLevel::INFO);
    // The system may end the process as soon as this message is answered, so everything Exit
    // does happens now, the slot in the guard given back too.
    FormClose();
    // RunProgram makes this call after its message loop, but the process may be ended before it
    // gets that far.
    FinalizeInstanceGuard();
    ::DestroyWindow(FHandle);
}

// The mark is not moved here: Shell calls back with the level to show, so the menu follows what
// Shell reports and not simply what was clicked.
void TMainForm::dbglvlClick(int Level) {
    Shell.SetDebugLevel(Level, [this](int Checked) { CheckDebugLevelItem(Checked); });
}

void TMainForm::lblForgotPasswordLinkClick() {
    // The link is asked for again at the click instead of being kept from Init; if there is none
    // by then, the click does nothing.
    if (const auto link = Shell.ForgotPasswordLink()) {
        platform::OpenUrl(link->Url);
    }
}

}  // namespace win32
