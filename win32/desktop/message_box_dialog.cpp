#include "win32/desktop/message_box_dialog.h"

#include <commctrl.h>

#include <cwchar>
#include <string>

#include "platform/shell_services.h"
#include "platform/text_windows.h"
#include "service/message_text.h"
#include "win32/desktop/link_text.h"
#include "win32/desktop/windows_log.h"

namespace win32 {

namespace {

constexpr int kClientWidth = 419;
constexpr int kClientHeight = 204;

struct TDialogState {
    std::wstring Title;
    TLinkText Text;
    HFONT Font = nullptr;
    HFONT TextFont = nullptr;
    bool Checked = false;
};

// An empty dialog: its controls are made in pixels when it starts, not in dialog units, so
// that the layout holds whatever the system's font.
struct alignas(4) TEmptyDialogTemplate {
    DLGTEMPLATE Header;
    WORD Menu;
    WORD Class;
    WORD Title;
};

HFONT Tahoma(int PixelHeight) {
    return ::CreateFontW(-PixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

// A control's place in the client area, in pixels.
struct TPlace {
    int Left, Top, Width, Height;
};

HWND Control(HWND Dialog, const wchar_t* Class, const wchar_t* Text, DWORD Style, int Id,
             TPlace Place, HFONT Font) {
    HWND control = ::CreateWindowExW(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, Place.Left,
                                     Place.Top, Place.Width, Place.Height, Dialog,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr && Font != nullptr) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    }
    return control;
}

void LogFailure(const std::string& What) {
    WriteLog("TvxMgsBox1 - " + What + ": " + platform::SystemErrorText(::GetLastError()),
             TLogLevel::ERROR);
}

void Create(HWND Dialog, TDialogState& State) {
    // Fixed at 96 pixels per inch: Tahoma 8 pt is 11 pixels high.
    State.Font = Tahoma(11);
    State.TextFont = Tahoma(13);
    ::SendMessageW(Dialog, WM_SETFONT, reinterpret_cast<WPARAM>(State.Font), FALSE);

    // Created in tab order: the button, the check box, the text.
    HWND ok = Control(Dialog, WC_BUTTONW, L"&OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
                      {320, 166, 75, 25}, State.Font);
    HWND check =
        Control(Dialog, WC_BUTTONW, L"Do not remind me again", WS_TABSTOP | BS_AUTOCHECKBOX,
                kMessageBoxCheckBoxId, {24, 174, 185, 17}, State.Font);
    if (ok == nullptr || check == nullptr) {
        LogFailure("cannot create the buttons");
    }
    const TPlace textPlace{24, 24, 371, 129};
    if (Control(Dialog, WC_LINK, State.Text.Markup.c_str(), WS_TABSTOP, kMessageBoxTextId,
                textPlace, State.TextFont) == nullptr) {
        // Without the version-6 controls the message still shows, its links as plain text.
        LogFailure("no link control, the message shows without its links");
        if (Control(Dialog, WC_STATICW, State.Text.Plain.c_str(), SS_LEFT | SS_NOPREFIX,
                    kMessageBoxTextId, textPlace, State.TextFont) == nullptr) {
            LogFailure("cannot create the message text");
        }
    }

    RECT frame{0, 0, kClientWidth, kClientHeight};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(Dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongW(Dialog, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    ::SetWindowPos(Dialog, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                   screen.top + (screen.bottom - screen.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // Last: whoever looks for the box by its title finds it whole.
    ::SetWindowTextW(Dialog, State.Title.c_str());
    // A tray program is rarely in front when a plug-in brings its messages.
    ::SetForegroundWindow(Dialog);
    if (ok != nullptr) {
        ::SetFocus(ok);
    }
}

void OpenLink(const TDialogState& State, const NMLINK& Link) {
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(Link.item.szID, &end, 10);
    if (end == Link.item.szID || *end != L'\0' || number >= State.Text.Targets.size()) {
        WriteLog("TvxMgsBox1 - a link without a target: " + platform::Utf8Text(Link.item.szID),
                 TLogLevel::WARN);
        return;
    }
    const std::string& target = State.Text.Targets[number];
    // The message comes from the network: it may open a web page or a mail, nothing else.
    if (!IsOpenableLink(target)) {
        WriteLog("TvxMgsBox1 - link not opened: " + target, TLogLevel::WARN);
        return;
    }
    platform::OpenUrl(target);
}

INT_PTR CALLBACK DialogProcedure(HWND Dialog, UINT Message, WPARAM WParam, LPARAM LParam) {
    auto* state = reinterpret_cast<TDialogState*>(::GetWindowLongPtrW(Dialog, DWLP_USER));
    switch (Message) {
        case WM_INITDIALOG:
            ::SetWindowLongPtrW(Dialog, DWLP_USER, LParam);
            Create(Dialog, *reinterpret_cast<TDialogState*>(LParam));
            return FALSE;  // the focus is set
        case WM_COMMAND:
            // OK, the close button and Escape all close it; the check box counts however.
            if (state != nullptr && (LOWORD(WParam) == IDOK || LOWORD(WParam) == IDCANCEL)) {
                state->Checked = ::IsDlgButtonChecked(Dialog, kMessageBoxCheckBoxId) == BST_CHECKED;
                ::EndDialog(Dialog, LOWORD(WParam));
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(LParam);
            if (state != nullptr && header->idFrom == kMessageBoxTextId &&
                (header->code == NM_CLICK || header->code == NM_RETURN)) {
                OpenLink(*state, *reinterpret_cast<const NMLINK*>(LParam));
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

bool ShowMessageBoxDialog(HWND Owner, const std::string& Title, const std::string& MessageText) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    if (!::InitCommonControlsEx(&controls)) {
        WriteLog("TvxMgsBox1 - the version-6 common controls are missing", TLogLevel::WARN);
    }
    TDialogState state;
    state.Title = platform::WideText(Title);
    state.Text = LinkTextOf(MessageText);

    TEmptyDialogTemplate form{};
    form.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    form.Header.cx = 280;
    form.Header.cy = 130;
    const INT_PTR result =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &form.Header, Owner, DialogProcedure,
                                  reinterpret_cast<LPARAM>(&state));
    if (result <= 0) {
        LogFailure("cannot show the message " + Title);
    }
    ::DeleteObject(state.TextFont);
    ::DeleteObject(state.Font);
    return result > 0 && state.Checked;
}

}  // namespace win32
