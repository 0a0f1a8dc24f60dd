#pragma once

// Every Windows facility of the front end installed in one place, and what was there put back
// when it goes: MessageBoxW for the boxes, the service-message dialog, ShellExecuteW for links
// and folders, balloons through the tray icon, and a pass of the message loop (PeekMessageW).

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace win32 {

class TWin32Facilities {
  public:
    // `BoxOwner` answers the window boxes are owned by (may answer nullptr: no owner);
    // `ShowBalloon` shows a balloon of the program's tray icon.
    TWin32Facilities(std::function<HWND()> BoxOwner,
                     std::function<void(const std::string&, const std::string&)> ShowBalloon);
    ~TWin32Facilities();
    TWin32Facilities(const TWin32Facilities&) = delete;
    TWin32Facilities& operator=(const TWin32Facilities&) = delete;

  private:
    struct TInstalled;
    std::unique_ptr<TInstalled> FInstalled;
};

// What the installed shell services do, for a caller that needs another verb or show command
// (the forgot-password link: "Open", no owner, SW_SHOW): ShellExecuteW of `Target` with no
// parameters and no working folder. A refusal of the shell is logged, not reported.
void ShellOpen(HWND Owner, const wchar_t* Verb, const std::string& Target, int ShowCommand);

}  // namespace win32
