#pragma once

// What the desktop tests share: a plain top-level window whose messages a test can hook, and a
// wait for a window that another thread of the test is about to open.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace win32_testing {

// A hidden top-level window of its own class; `OnMessage` sees every message first and
// answers true when it handled one.
class TTestWindow {
  public:
    using THook = std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)>;

    TTestWindow() {
        static const ATOM registered = [] {
            WNDCLASSW window{};
            window.lpfnWndProc = &Procedure;
            window.hInstance = ::GetModuleHandleW(nullptr);
            window.lpszClassName = L"PodManagerDesktopTestWindow";
            return ::RegisterClassW(&window);
        }();
        static_cast<void>(registered);
        FHandle = ::CreateWindowExW(0, L"PodManagerDesktopTestWindow", L"desktop test",
                                    WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this);
    }
    ~TTestWindow() {
        if (FHandle != nullptr) {
            ::DestroyWindow(FHandle);
        }
    }
    TTestWindow(const TTestWindow&) = delete;
    TTestWindow& operator=(const TTestWindow&) = delete;

    HWND Handle() const { return FHandle; }
    THook OnMessage;

  private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
        if (Message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
            ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TTestWindow*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
        LRESULT result = 0;
        if (self != nullptr && self->OnMessage &&
            self->OnMessage(Message, WParam, LParam, result)) {
            return result;
        }
        return ::DefWindowProcW(Window, Message, WParam, LParam);
    }

    HWND FHandle = nullptr;
};

// The top-level window of `Class` titled `Title`, once it is shown (a dialog is shown when it
// is complete, after WM_INITDIALOG); nullptr after 20 s.
inline HWND WaitForWindow(const wchar_t* Class, const std::wstring& Title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND found = ::FindWindowW(Class, Title.c_str());
        if (found != nullptr && ::IsWindowVisible(found)) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

inline std::wstring WindowText(HWND Window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace win32_testing

namespace win32_testing {

// Whether `Done` came true within 20 s, looking every 20 ms.
inline bool WaitUntil(const std::function<bool()>& Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace win32_testing
