#include "win32/desktop/tray_icon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>
#include <utility>

#include "platform/text_windows.h"
#include "win32/desktop/windows_log.h"

namespace win32 {

namespace {

constexpr UINT kIconId = 1;

// Copies `Text` into one of the structure's fixed fields, cut to fit with its terminating zero;
// never in the middle of a surrogate pair.
template <std::size_t N>
void CopyCut(wchar_t (&Field)[N], const std::string& Text) {
    std::wstring wide = platform::WideText(Text);
    if (wide.size() > N - 1) {
        std::size_t keep = N - 1;
        if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) {
            --keep;
        }
        wide.resize(keep);
    }
    std::wmemcpy(Field, wide.c_str(), wide.size() + 1);
}

}  // namespace

struct TTrayIcon::TState {
    HWND Owner = nullptr;
    UINT CallbackMessage = 0;
    std::function<void(POINT)> OpenMenu;
    UINT TaskbarCreated = 0;
    HICON Icon = nullptr;
    std::string Hint;
    bool Wanted = false;  // Show was called: the icon belongs in the notification area
    bool Shown = false;   // and the shell has it
    // Whether the shell speaks version 4; an older one sends WM_RBUTTONUP and no WM_CONTEXTMENU.
    bool Version4 = false;

    NOTIFYICONDATAW Data(UINT Flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = Owner;
        data.uID = kIconId;
        data.uFlags = Flags;
        return data;
    }

    bool Add() {
        // NIF_SHOWTIP: at version 4 the standard hint shows only when asked for.
        NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        data.uCallbackMessage = CallbackMessage;
        data.hIcon = Icon;
        CopyCut(data.szTip, Hint);
        if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
            return false;
        }
        data.uVersion = NOTIFYICON_VERSION_4;
        Version4 = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
        if (!Version4) {
            WriteLog(
                "TTrayIcon - the shell refused version 4: the menu opens on the button's release",
                TLogLevel::WARN);
        }
        return true;
    }

    void Modify(NOTIFYICONDATAW& Changed, const char* What) const {
        if (Shown && !::Shell_NotifyIconW(NIM_MODIFY, &Changed)) {
            WriteLog(std::string("TTrayIcon - the shell refused the icon's ") + What,
                     TLogLevel::WARN);
        }
    }

    void Menu(POINT Where) const {
        // The menu closes on a click elsewhere only while its owner is the foreground window,
        // and only once the owner has seen a message after it.
        ::SetForegroundWindow(Owner);
        OpenMenu(Where);
        ::PostMessageW(Owner, WM_NULL, 0, 0);
    }
};

TTrayIcon::TTrayIcon(HWND Owner, UINT CallbackMessage, std::function<void(POINT)> OpenMenu)
    : FState(new TState) {
    FState->Owner = Owner;
    FState->CallbackMessage = CallbackMessage;
    FState->OpenMenu = std::move(OpenMenu);
    FState->TaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (FState->TaskbarCreated == 0) {
        WriteLog("TTrayIcon - cannot register TaskbarCreated: " +
                     platform::SystemErrorText(::GetLastError()) +
                     "; the icon is not added again when the shell restarts",
                 TLogLevel::WARN);
    }
}

TTrayIcon::~TTrayIcon() {
    if (FState->Shown) {
        NOTIFYICONDATAW data = FState->Data(0);
        // Nothing to do if the shell has gone already: the icon went with it.
        static_cast<void>(::Shell_NotifyIconW(NIM_DELETE, &data));
    }
    delete FState;
}

bool TTrayIcon::Show(HICON Icon, const std::string& Hint) {
    FState->Icon = Icon;
    FState->Hint = Hint;
    FState->Wanted = true;
    if (FState->Shown) {
        SetIcon(Icon);
        SetHint(Hint);
        return true;
    }
    FState->Shown = FState->Add();
    return FState->Shown;
}

void TTrayIcon::SetIcon(HICON Icon) {
    FState->Icon = Icon;
    NOTIFYICONDATAW data = FState->Data(NIF_ICON);
    data.hIcon = Icon;
    FState->Modify(data, "image");
}

void TTrayIcon::SetHint(const std::string& Hint) {
    FState->Hint = Hint;
    NOTIFYICONDATAW data = FState->Data(NIF_TIP | NIF_SHOWTIP);
    CopyCut(data.szTip, Hint);
    FState->Modify(data, "hint");
}

void TTrayIcon::ShowBalloon(const std::string& Title, const std::string& Text) {
    if (!FState->Shown) {
        WriteLog("TTrayIcon - no icon for the balloon " + Title + ": " + Text, TLogLevel::WARN);
        return;
    }
    NOTIFYICONDATAW data = FState->Data(NIF_INFO);
    CopyCut(data.szInfoTitle, Title);
    CopyCut(data.szInfo, Text);
    data.dwInfoFlags = NIIF_INFO;
    FState->Modify(data, "balloon");
}

bool TTrayIcon::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
    if (Message == FState->CallbackMessage) {
        // Version 4: the event in the low word of lParam, the point in wParam. The right click
        // comes as WM_RBUTTONUP and then WM_CONTEXTMENU (also from the keyboard); opening on
        // both would nest two menus.
        const UINT event = FState->Version4 ? LOWORD(LParam) : static_cast<UINT>(LParam);
        if (FState->Version4 && event == WM_CONTEXTMENU) {
            FState->Menu(POINT{GET_X_LPARAM(WParam), GET_Y_LPARAM(WParam)});
        } else if (!FState->Version4 && event == WM_RBUTTONUP) {
            POINT where{};
            ::GetCursorPos(&where);
            FState->Menu(where);
        }
        Result = 0;
        return true;
    }
    if (FState->TaskbarCreated != 0 && Message == FState->TaskbarCreated) {
        // The shell restarted and forgot every icon: this one comes back as it was.
        // One refused before (no shell yet) is added now.
        if (FState->Wanted) {
            FState->Shown = FState->Add();
            if (!FState->Shown) {
                WriteLog("TTrayIcon - the restarted shell refused the icon", TLogLevel::ERROR);
            }
        }
        Result = 0;
        return true;
    }
    return false;
}

}  // namespace win32
