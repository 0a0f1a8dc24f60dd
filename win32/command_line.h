#pragma once

// PodManager.exe's command line: --help, --version and --quit, the Linux program's options
// (tools/cli/pod_manager_options.h). A program of the GUI subsystem has no console of its own:
// its texts go to the standard handles when the caller redirected them, else to the console of
// the process that started it, and only where there is neither (a shortcut, the Explorer) into
// a box.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace win32 {

// The program's own words, UTF-8, its name first, as the system splits its command line.
std::vector<std::string> ProgramArguments();

// Handles the command line before anything else runs: before the guard, the log or any
// setting. nullopt: no option asks for anything, start the program. Otherwise the exit status:
// 0 help or version shown, or --quit ended the running instance; 1 --quit found none running
// or could not end it; 2 a wrong command line.
std::optional<int> RunCommandLine(const std::vector<std::string>& Arguments);

// How long --quit waits for the running instance to take the request, and then for its process
// to end: ending closes the device, which may be in the middle of an exchange.
inline constexpr DWORD kQuitBound = 20000;

// PodManager.exe --quit: asks the instance running from this executable (its window in the
// guard's record) to end as its Exit command does, and waits for its process to end, at most
// `Bound` milliseconds for each. `Why` says what went wrong.
enum class TQuitRequest { Ended, NotRunning, Failed };
TQuitRequest RequestQuit(DWORD Bound, std::string& Why);

// Writes `Text` (UTF-8, "\n" line ends) where the caller of the program reads: the standard
// output or error handle, or the parent's console. False when there is none.
bool WriteToCaller(const std::string& Text, bool Error);

}  // namespace win32
