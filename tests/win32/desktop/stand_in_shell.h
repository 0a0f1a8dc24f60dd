#pragma once

// A notification area of the test's own: wine's shell32 hands every Shell_NotifyIconW call, of
// this process or another, to the "Shell_TrayWnd" window as WM_COPYDATA (dwData = the NIM_
// command, the data in wine's own layout, read below), and the call answers what the window
// answers. With the null graphics driver wine has no notification area of its own. The calls
// of another process arrive while this thread takes messages.

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace win32_testing {

// One call as the shell got it.
struct TShellCall {
    DWORD command;  // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION
    HWND owner;
    UINT id;
    UINT flags;
    UINT callback;
    std::wstring hint;
    std::wstring text;
    std::wstring title;
    UINT version;  // NIM_SETVERSION's
    DWORD infoFlags;
};

// wine's shell32 layout of the copied data (dlls/shell32/systray.c, struct notify_data).
inline TShellCall ReadCall(const COPYDATASTRUCT& Data) {
    const auto* bytes = static_cast<const unsigned char*>(Data.lpData);
    auto dword = [bytes](std::size_t at) {
        DWORD value;
        std::memcpy(&value, bytes + at, sizeof(value));
        return value;
    };
    auto text = [bytes](std::size_t at, std::size_t units) {
        std::wstring value(reinterpret_cast<const wchar_t*>(bytes + at), units);
        return value.substr(0, value.find(L'\0'));
    };
    return {static_cast<DWORD>(Data.dwData),
            static_cast<HWND>(LongToHandle(static_cast<LONG>(dword(0)))),
            dword(4),
            dword(8),
            dword(12),
            text(16, 128),
            text(280, 256),
            text(796, 64),
            dword(792),
            dword(924)};
}

class TStandInShell {
  public:
    TStandInShell() {
        static const ATOM registered = [] {
            WNDCLASSW window{};
            window.lpfnWndProc = &Procedure;
            window.hInstance = ::GetModuleHandleW(nullptr);
            window.lpszClassName = L"Shell_TrayWnd";
            return ::RegisterClassW(&window);
        }();
        static_cast<void>(registered);
        FWindow = ::CreateWindowExW(0, L"Shell_TrayWnd", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
        Current = this;
    }
    ~TStandInShell() {
        Current = nullptr;
        ::DestroyWindow(FWindow);
    }
    TStandInShell(const TStandInShell&) = delete;
    TStandInShell& operator=(const TStandInShell&) = delete;

    bool Exists() const { return FWindow != nullptr; }
    std::vector<TShellCall> Calls;
    bool Refuse = false;

  private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
        if (Message == WM_COPYDATA && Current != nullptr) {
            Current->Calls.push_back(ReadCall(*reinterpret_cast<const COPYDATASTRUCT*>(LParam)));
            return Current->Refuse ? FALSE : TRUE;
        }
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    }

    static inline TStandInShell* Current = nullptr;
    HWND FWindow = nullptr;
};

}  // namespace win32_testing
