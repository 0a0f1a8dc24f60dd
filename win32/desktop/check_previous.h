#pragma once

// Unit CheckPrevious: the single-instance guard. All instances started from one executable path
// share an 8-byte named section (the window of the running instance and the number of
// instances); a start beyond the allowed number brings the running instance's window to the
// front and ends.
//
// The section's name is the executable's full path without its backslashes, in the session's
// own namespace (the default for a program's named objects, "Local\"): each logged-on user has
// a guard of their own, as on Linux, where the name carries the user id.

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// The system refused something the program cannot do without; carries GetLastError's code.
class EOSError : public std::runtime_error {
  public:
    EOSError(std::uint32_t Code, const std::string& Message)
        : std::runtime_error(Message), FCode(Code) {}
    std::uint32_t Code() const { return FCode; }

  private:
    std::uint32_t FCode;
};

// Returns true when this instance must not start: `MaxInstances` instances run from this
// executable already. Then the running instance's window is restored when minimised and brought
// to the foreground; one hidden in the tray stays hidden, as there is no session to show. Call
// it once, before anything else.
//
// Raises EOSError (with the system's text) when the section cannot be created.
bool RestoreIfRunning(HWND WindowHandle, int MaxInstances);

// The window a later refused start brings forward, for a program that creates its window after
// RestoreIfRunning; does nothing unless this instance is counted.
void SetInstanceWindow(HWND WindowHandle);

// Gives this instance's slot back and closes the section; called after the message loop and
// after the main window closed. Safe to call more than once. Failures go to the log.
void FinalizeInstanceGuard();

// Registered message ("PodManager.QuitInstance") that PodManager.exe --quit sends to the running
// instance's window, which answers InstanceQuitTaken and ends as its Exit command does; 0 if the
// system could not register it.
UINT InstanceQuitMessage();
inline constexpr LRESULT InstanceQuitTaken = 0x51554954;  // "QUIT"

// The window the record of the instances started from `ExecutablePath` holds, read without
// taking a slot; null when no instance runs (no section, a count below 1) or the section cannot
// be read.
HWND RunningInstanceWindow(const std::string& ExecutablePath);

// The section's name for an executable path: the path with every backslash removed.
std::wstring InstanceSectionName(const std::string& ExecutablePath);
