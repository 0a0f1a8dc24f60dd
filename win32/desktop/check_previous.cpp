/*
 * Counts the instances started from one executable path in a small record in named shared memory,
 * which also holds one window handle. RestoreIfRunning creates or joins the record and takes a
 * slot or refuses the start; SetInstanceWindow later replaces the window, and
 * FinalizeInstanceGuard returns the slot and releases the record. These three share the
 * process-wide Guard, so RestoreIfRunning has to come first. RunningInstanceWindow leaves Guard
 * alone and only reads the record by name.
 */
#include "win32/desktop/check_previous.h"

#include <string>

#include "platform/executable.h"
#include "platform/text_windows.h"
#include "win32/desktop/windows_log.h"

namespace {

// The shared record; both fields 32 bits, as window handles are across 32- and 64-bit
// processes.
struct TInstanceInfo {
    LONG WindowHandle;
    LONG InstanceCount;
};
static_assert(sizeof(TInstanceInfo) == 8, "the record is shared with other processes");

struct TGuard {
    std::wstring Name;
    HANDLE Section = nullptr;
    TInstanceInfo* View = nullptr;
    // True only while this process holds a slot, so a refused start never lowers the others'
    // count.
    bool InstanceCounted = false;
};
TGuard Guard;

TInstanceInfo* MapView(HANDLE Section) {
    return static_cast<TInstanceInfo*>(
        ::MapViewOfFile(Section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TInstanceInfo)));
}

[[noreturn]] void RaiseLastOSError(const std::string& What) {
    // Read first: the calls that build the text could replace the thread's last error.
    const DWORD code = ::GetLastError();
    throw EOSError(code, What + ": " + platform::SystemErrorText(code));
}

void BringForward(HWND Window) {
    // The record holds null until the running instance has reported a window.
    if (Window == nullptr) {
        return;
    }
    if (::IsIconic(Window)) {
        ::ShowWindow(Window, SW_RESTORE);
    }
    ::SetForegroundWindow(Window);
}

void LogFailure(const std::string& What) {
    WriteLog(What + ": " + platform::SystemErrorText(::GetLastError()), TLogLevel::ERROR);
}

}  // namespace

std::wstring InstanceSectionName(const std::string& ExecutablePath) {
    std::wstring name;
    for (wchar_t c : platform::WideText(ExecutablePath)) {
        // A backslash in a kernel object's name separates namespaces, so C:\Apps\P.exe becomes
        // C:AppsP.exe.
        if (c != L'\\') {
            name += c;
        }
    }
    return name;
}

UINT InstanceQuitMessage() {
    // Every process registering this string in the session gets the same number, so sender and
    // receiver agree without sharing it.
    static const UINT message = ::RegisterWindowMessageW(L"PodManager.QuitInstance");
    return message;
}

HWND RunningInstanceWindow(const std::string& ExecutablePath) {
    HANDLE section =
        ::OpenFileMappingW(FILE_MAP_READ, FALSE, InstanceSectionName(ExecutablePath).c_str());
    if (section == nullptr) {
        return nullptr;
    }
    HWND window = nullptr;
    if (const auto* view = static_cast<const TInstanceInfo*>(
            ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(TInstanceInfo)))) {
        // The last instance lowers the count before it closes the section and leaves its window
        // handle behind; at 0 that handle is stale.
        if (view->InstanceCount > 0) {
            window = static_cast<HWND>(LongToHandle(view->WindowHandle));
        }
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(section);
    return window;
}

bool RestoreIfRunning(HWND WindowHandle, int MaxInstances) {
    Guard.Name = InstanceSectionName(platform::ExecutablePath());
    const std::string name = platform::Utf8Text(Guard.Name);
    HANDLE created = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(TInstanceInfo), Guard.Name.c_str());
    if (created == nullptr) {
        RaiseLastOSError("RestoreIfRunning - cannot create the section " + name);
    }
    // Creating a name that exists also succeeds, and only the last error tells the two apart, so
    // no call may come between.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(created);
        Guard.Section = ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Guard.Name.c_str());
        Guard.View = Guard.Section != nullptr ? MapView(Guard.Section) : nullptr;
        if (Guard.View == nullptr) {
            // Someone else's section, or one going away: do not start, and leave its count.
            Guard.InstanceCounted = false;
            return true;
        }
        // With MaxInstances 1, a second start finds 1 < 1 false and is refused; with 2 it raises
        // the count to 2 and its window replaces the first one's.
        if (Guard.View->InstanceCount < MaxInstances) {
            Guard.View->WindowHandle = HandleToLong(WindowHandle);
            Guard.View->InstanceCount += 1;
            Guard.InstanceCounted = true;
            return false;
        }
        Guard.InstanceCounted = false;
        BringForward(static_cast<HWND>(LongToHandle(Guard.View->WindowHandle)));
        return true;
    }
    // This handle stays open while the instance runs, since the name disappears with its last
    // handle and later starts would find no record.
    Guard.Section = created;
    Guard.View = MapView(created);
    if (Guard.View == nullptr) {
        RaiseLastOSError("RestoreIfRunning - cannot map the section " + name);
    }
    Guard.View->WindowHandle = HandleToLong(WindowHandle);
    Guard.View->InstanceCount = 1;
    Guard.InstanceCounted = true;
    return false;
}

void SetInstanceWindow(HWND WindowHandle) {
    if (Guard.InstanceCounted && Guard.View != nullptr) {
        Guard.View->WindowHandle = HandleToLong(WindowHandle);
    }
}

void FinalizeInstanceGuard() {
    if (Guard.InstanceCounted) {
        // Through a view of its own, as the record may have been opened by another handle.
        HANDLE section = ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Guard.Name.c_str());
        TInstanceInfo* view = section != nullptr ? MapView(section) : nullptr;
        if (view != nullptr) {
            view->InstanceCount -= 1;
            ::UnmapViewOfFile(view);
        } else {
            LogFailure("FinalizeInstanceGuard - cannot give the instance slot back");
        }
        if (section != nullptr) {
            ::CloseHandle(section);
        }
    }
    if (Guard.View != nullptr && !::UnmapViewOfFile(Guard.View)) {
        LogFailure("FinalizeInstanceGuard - cannot unmap the section");
    }
    if (Guard.Section != nullptr && !::CloseHandle(Guard.Section)) {
        LogFailure("FinalizeInstanceGuard - cannot close the section");
    }
    // Clears the flag, view and handle, which makes a repeated call do nothing.
    Guard = TGuard{};
}
