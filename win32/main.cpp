// Pod Manager for Windows: the tray program that sends a USB pedometer's step records to the
// service.

#include "win32/main_form.h"
// main_form.h first: it brings windows.h and takes back the macro that clashes with the log.

#include <exception>
#include <optional>
#include <string>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/text_windows.h"
#include "session/program_shell.h"
#include "win32/command_line.h"
#include "win32/desktop/check_previous.h"
#include "win32/desktop/tray_icon.h"
#include "win32/desktop/win32_facilities.h"

namespace win32 {
namespace {

// The program's messages until GetMessageW says WM_QUIT; Tab and Return move between the
// window's controls as in a dialog.
int RunMessageLoop(HWND Window) {
    MSG message{};
    BOOL got = FALSE;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (::IsWindow(Window) && ::IsDialogMessageW(Window, &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (got < 0) {
        WriteLog("WinMain - GetMessageW: " + platform::SystemErrorText(::GetLastError()),
                 TLogLevel::ERROR);
        return 1;
    }
    return static_cast<int>(message.wParam);
}

int RunProgram(HINSTANCE Instance) {
    int result = 0;
    try {
        // Created hidden, with its components and nothing else: the guard stores its handle for
        // a second start to bring forward, and that start ends here with no tray icon, log
        // line or setting read.
        TMainForm form(Instance);
        if (RestoreIfRunning(form.Handle(), 1)) {
            return 0;
        }
        MainForm = &form;
        const TWin32Facilities facilities(
            [&form]() -> HWND {
                return ::IsWindowVisible(form.Handle()) ? form.Handle() : nullptr;
            },
            [&form](const std::string& Title, const std::string& Text) {
                if (form.Tray() != nullptr) {
                    form.Tray()->ShowBalloon(Title, Text);
                }
            });
        try {
            form.FormCreate();
        } catch (...) {
            // Init stops at the failing step; the program runs on with what was done.
            TProgramShell::ShowException(std::current_exception());
        }
        result = RunMessageLoop(form.Handle());
        form.FormClose();
        MainForm = nullptr;
    } catch (const std::exception& error) {
        // The guard's section or the window could not be made: the system's reason, and the end.
        ::MessageBoxW(nullptr, platform::WideText(error.what()).c_str(),
                      platform::WideText(appstrings::Text(appstrings::SAppTitle)).c_str(),
                      MB_OK | MB_ICONERROR);
        result = 1;
    }
    FinalizeInstanceGuard();
    return result;
}

}  // namespace
}  // namespace win32

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int) {
    // Before the guard, so that they answer while an instance runs, and before any window, log
    // line or setting.
    if (const std::optional<int> done = win32::RunCommandLine(win32::ProgramArguments())) {
        return *done;
    }
    return win32::RunProgram(Instance);
}
