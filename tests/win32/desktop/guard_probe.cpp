// A program that takes the single-instance guard, for the tests that start it several times.
//   guard_probe once MAX         takes a slot and gives it back; exit 0 admitted, 1 refused
//   guard_probe hold MAX EVENT   takes a slot with a minimised window of its own and keeps it,
//                                pumping messages, until the named event is set
// Exit 2 and the reason on standard error when something fails.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/text_windows.h"
#include "win32/desktop/check_previous.h"

namespace {

int Hold(int MaxInstances, const char* EventName) {
    HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, platform::WideText(EventName).c_str());
    if (release == nullptr) {
        std::fprintf(stderr, "guard_probe: no event %s\n", EventName);
        return 2;
    }
    HWND window = ::CreateWindowExW(0, L"STATIC", L"guard probe", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                    100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "guard_probe: no window\n");
        return 2;
    }
    ::ShowWindow(window, SW_SHOWMINNOACTIVE);
    if (RestoreIfRunning(window, MaxInstances)) {
        return 1;
    }
    // The refused start restores the window through this thread's messages.
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) {
            break;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
    }
    FinalizeInstanceGuard();
    ::DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "once") == 0) {
            const bool refused = RestoreIfRunning(nullptr, std::atoi(argv[2]));
            FinalizeInstanceGuard();
            return refused ? 1 : 0;
        }
        if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
            return Hold(std::atoi(argv[2]), argv[3]);
        }
        std::fprintf(stderr, "usage: guard_probe once MAX | hold MAX EVENT\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "guard_probe: %s\n", error.what());
    }
    return 2;
}
