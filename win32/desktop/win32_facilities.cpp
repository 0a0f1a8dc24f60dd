/*
 * Supplies the Windows versions of the platform's message boxes, service-message dialog, shell
 * services and event loop, and swaps them in for whatever was installed before. All of them live
 * in one TInstalled object, because the platform keeps plain pointers to them for as long as they
 * are installed. The constructor starts COM on its thread, then installs each service and saves
 * the pointer it replaced; the destructor gives those pointers back in reverse order and ends COM
 * last. The owner window comes from a callback asked at each call, so a box or link uses the
 * window as it is at that moment.
 */
#include "win32/desktop/win32_facilities.h"

#include <objbase.h>
#include <shellapi.h>

#include <utility>

#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "platform/message_box_form.h"
#include "platform/shell_services.h"
#include "platform/text_windows.h"
#include "win32/desktop/message_box_dialog.h"
#include "win32/desktop/windows_log.h"

namespace win32 {

namespace {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

// A pass handles what is pending; a handler that keeps posting must not hold the caller forever.
constexpr int kMaxMessagesPerPass = 10000;

// The switch has no default, so a compiler can warn when a new enumerator is left out; the return
// after it covers a value outside the enumeration.
UINT ButtonsStyle(MessageButtons Buttons) {
    switch (Buttons) {
        case MessageButtons::Ok:
            return MB_OK;
        case MessageButtons::OkCancel:
            return MB_OKCANCEL;
        case MessageButtons::YesNo:
            return MB_YESNO;
        case MessageButtons::YesNoCancel:
            return MB_YESNOCANCEL;
    }
    return MB_OK;
}

// Zero adds no bits when ORed into the style, so None gives a box without an icon.
UINT IconStyle(MessageIcon Icon) {
    switch (Icon) {
        case MessageIcon::None:
            return 0;
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::Question:
            return MB_ICONQUESTION;
    }
    return 0;
}

// The answer of a box that could not be shown: the one that commits to nothing.
MessageResult UncommittedAnswer(MessageButtons Buttons) {
    switch (Buttons) {
        case MessageButtons::Ok:
            return MessageResult::Ok;
        // A Yes/No box has no Cancel, so No is its refusal.
        case MessageButtons::YesNo:
            return MessageResult::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            return MessageResult::Cancel;
    }
    return MessageResult::Cancel;
}

// Shows a request with MessageBoxW and blocks until the user answers. The owner may be missing or
// null, and the style then changes to suit.
class TWin32MessageBoxes final : public platform::MessageBoxes {
  public:
    explicit TWin32MessageBoxes(std::function<HWND()> BoxOwner) : FBoxOwner(std::move(BoxOwner)) {}

    MessageResult Show(const platform::MessageBoxRequest& Request) override {
        HWND owner = FBoxOwner ? FBoxOwner() : nullptr;
        // A tray program is seldom in front when it has something to say.
        UINT style = ButtonsStyle(Request.buttons) | IconStyle(Request.icon) | MB_SETFOREGROUND;
        // Without an owner there is no window for the box to disable or stay above: MB_TASKMODAL
        // disables the thread's top-level windows instead, and MB_TOPMOST keeps the box from being
        // covered.
        if (owner == nullptr) {
            style |= MB_TOPMOST | MB_TASKMODAL;
        }
        const int answer = ::MessageBoxW(owner, platform::WideText(Request.text).c_str(),
                                         platform::WideText(Request.caption).c_str(), style);
        // MessageBoxW answers 0 when it fails, which lands in the default branch; the text goes to
        // the log there, since the user never saw it.
        switch (answer) {
            case IDOK:
                return MessageResult::Ok;
            case IDCANCEL:
                return MessageResult::Cancel;
            case IDYES:
                return MessageResult::Yes;
            case IDNO:
                return MessageResult::No;
            default:
                WriteLog("MessageBoxW - cannot show the box " + Request.caption + ": " +
                             platform::SystemErrorText(::GetLastError()) +
                             "; its text: " + Request.text,
                         TLogLevel::ERROR);
                return UncommittedAnswer(Request.buttons);
        }
    }

  private:
    std::function<HWND()> FBoxOwner;
};

class TWin32MessageBoxForms final : public TMessageBoxForms {
  public:
    explicit TWin32MessageBoxForms(std::function<HWND()> BoxOwner)
        : FBoxOwner(std::move(BoxOwner)) {}

    bool ShowModal(const std::string& Title, const std::string& MessageText) override {
        return ShowMessageBoxDialog(FBoxOwner ? FBoxOwner() : nullptr, Title, MessageText);
    }

  private:
    std::function<HWND()> FBoxOwner;
};

// Links and folders go through ShellOpen; balloons go to the callback given at construction.
class TWin32ShellServices final : public platform::ShellServices {
  public:
    TWin32ShellServices(std::function<HWND()> Owner,
                        std::function<void(const std::string&, const std::string&)> Balloon)
        : FOwner(std::move(Owner)), FBalloon(std::move(Balloon)) {}

    void OpenUrl(const std::string& url) override {
        // An empty link opens nothing; handed to the shell it would open the current folder.
        if (!url.empty()) {
            ShellOpen(OwnerWindow(), L"open", url, SW_SHOWNORMAL);
        }
    }
    void OpenFolder(const std::string& path) override {
        ShellOpen(OwnerWindow(), L"explore", path, SW_SHOWNORMAL);
    }
    void ShowBalloon(const std::string& title, const std::string& text) override {
        // Only an empty function is logged here. A callback that is set but has no icon to use
        // must deal with that itself.
        if (FBalloon) {
            FBalloon(title, text);
        } else {
            WriteLog("ShowBalloon - no tray icon for " + title + ": " + text, TLogLevel::WARN);
        }
    }

  private:
    HWND OwnerWindow() const { return FOwner ? FOwner() : nullptr; }

    std::function<HWND()> FOwner;
    std::function<void(const std::string&, const std::string&)> FBalloon;
};

// Lets long work on the window's thread handle waiting messages without returning to the main
// loop. Handlers run nested inside the caller, so the caller must expect its own state to change
// during a pass.
class TWin32EventLoop final : public platform::EventLoop {
  public:
    void ProcessMessages() override {
        MSG message;
        // The count is tested before PeekMessageW, so at the limit no message is taken off the
        // queue and then dropped; the rest wait for the next pass.
        for (int handled = 0;
             handled < kMaxMessagesPerPass && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
             ++handled) {
            if (message.message == WM_QUIT) {
                // Meant for the program's own loop: put back for it, and stop here.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    void Sleep(int milliseconds) override {
        // A negative value must not reach the cast: -1 would become 4294967295, which is INFINITE.
        if (milliseconds > 0) {
            ::Sleep(static_cast<DWORD>(milliseconds));
        }
    }
};

}  // namespace

void ShellOpen(HWND Owner, const wchar_t* Verb, const std::string& Target, int ShowCommand) {
    // ShellExecuteW returns an integer dressed as a handle. For example 2 means the file was not
    // found, and values above 32 mean success.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        Owner, Verb, platform::WideText(Target).c_str(), nullptr, nullptr, ShowCommand));
    // Below 33 is a failure: the user is not told (nothing better to do), the log is.
    if (result <= 32) {
        WriteLog("ShellExecuteW - cannot open " + Target + ": " +
                     platform::SystemErrorText(static_cast<std::uint32_t>(result)),
                 TLogLevel::WARN);
    }
}

// Held through a pointer and never moved, so the addresses given to the platform stay valid until
// the destructor has put the previous ones back.
struct TWin32Facilities::TInstalled {
    TInstalled(const std::function<HWND()>& BoxOwner,
               std::function<void(const std::string&, const std::string&)> Balloon)
        : Boxes(BoxOwner), Forms(BoxOwner), Shell(BoxOwner, std::move(Balloon)) {}

    TWin32MessageBoxes Boxes;
    TWin32MessageBoxForms Forms;
    TWin32ShellServices Shell;
    TWin32EventLoop Loop;
    // Borrowed pointers, kept only to be installed again.
    platform::MessageBoxes* PreviousBoxes = nullptr;
    TMessageBoxForms* PreviousForms = nullptr;
    platform::ShellServices* PreviousShell = nullptr;
    platform::EventLoop* PreviousLoop = nullptr;
    bool ComStarted = false;
};

TWin32Facilities::TWin32Facilities(
    std::function<HWND()> BoxOwner,
    std::function<void(const std::string&, const std::string&)> ShowBalloon)
    : FInstalled(std::make_unique<TInstalled>(BoxOwner, std::move(ShowBalloon))) {
    // The shell's handlers may be COM objects: ShellExecuteW wants COM on its thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // S_FALSE, for COM already started on this thread, counts as success too and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE means COM runs here in another threading model: no
    // warning is due, and there is nothing to undo.
    FInstalled->ComStarted = SUCCEEDED(com);
    if (!FInstalled->ComStarted && com != RPC_E_CHANGED_MODE) {
        WriteLog("TWin32Facilities - COM does not start: " +
                     platform::SystemErrorText(static_cast<std::uint32_t>(com)) +
                     "; some links may not open",
                 TLogLevel::WARN);
    }
    FInstalled->PreviousLoop = platform::InstallEventLoop(&FInstalled->Loop);
    FInstalled->PreviousBoxes = platform::InstallMessageBoxes(&FInstalled->Boxes);
    FInstalled->PreviousForms = InstallMessageBoxForms(&FInstalled->Forms);
    FInstalled->PreviousShell = platform::InstallShellServices(&FInstalled->Shell);
}

TWin32Facilities::~TWin32Facilities() {
    // The body runs before FInstalled is destroyed, so no service is freed while it is still
    // installed.
    platform::InstallShellServices(FInstalled->PreviousShell);
    InstallMessageBoxForms(FInstalled->PreviousForms);
    platform::InstallMessageBoxes(FInstalled->PreviousBoxes);
    platform::InstallEventLoop(FInstalled->PreviousLoop);
    if (FInstalled->ComStarted) {
        ::CoUninitialize();
    }
}

}  // namespace win32
