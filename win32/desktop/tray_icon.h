#pragma once

// The program's notification-area icon on Windows: Shell_NotifyIconW at version 4, its hint,
// its image, its balloons, and its menu on the right click. Added again when the shell restarts
// ("TaskbarCreated"). The owner window passes every message it gets to HandleMessage.

#include <windows.h>

#include <functional>
#include <string>

namespace win32 {

class TTrayIcon {
  public:
    // Notifications reach `Owner` as `CallbackMessage` (an application message, WM_APP + n).
    // `OpenMenu` is called on the right click only, with the point in screen coordinates; it
    // shows the popup menu (TrackPopupMenu) and runs the chosen command. The owner is made the
    // foreground window before and posted WM_NULL after, so that a click elsewhere closes the
    // menu.
    TTrayIcon(HWND Owner, UINT CallbackMessage, std::function<void(POINT)> OpenMenu);
    ~TTrayIcon();  // removes the icon
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // Adds the icon (NIM_ADD, then NIM_SETVERSION 4); false when the shell refused it, which
    // the caller logs. The icon is kept (not owned) and shown again after a shell restart.
    bool Show(HICON Icon, const std::string& Hint);
    void SetIcon(HICON Icon);
    void SetHint(const std::string& Hint);
    // A balloon (NIF_INFO) with the information icon; a hint over the shell's length is cut.
    void ShowBalloon(const std::string& Title, const std::string& Text);

    // True when `Message` was the icon's (its callback message or "TaskbarCreated") and has
    // been handled; the window procedure then returns `Result`.
    bool HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result);

  private:
    // The implementation's state (win32/desktop/tray_icon.cpp).
    struct TState;
    TState* FState;
};

}  // namespace win32
