/*
 * Decides what the Windows program does with its command line before any window opens. The
 * arguments become UTF-8 and go through the shared option parser; RunCommandLine then returns an
 * exit code, or nothing when the caller should carry on starting. A quit request goes to
 * RequestQuit, which asks the running instance by window message and waits for its process to end.
 * Text for the user tries the standard handle, then the parent's console, then a message box.
 */
#include "win32/command_line.h"

#include <shellapi.h>

#include <sstream>

#include "core/appstrings.h"
#include "core/configuration.h"
#include "platform/executable.h"
#include "platform/text_windows.h"
#include "tools/cli/pod_manager_options.h"
#include "win32/desktop/check_previous.h"

namespace win32 {
namespace {

// Rounds up, so a bound is never reported shorter than it was: 1500 ms gives "2 s", 5000 ms gives
// "5 s".
std::string Seconds(DWORD Milliseconds) {
    return std::to_string((Milliseconds + 999) / 1000) + " s";
}

// Text for a file or a pipe: the system's CRLF line ends, UTF-8.
std::string WithCrLf(const std::string& Text) {
    // Expects bare LF line ends; text that already has CRLF would come out with two CRs.
    std::string lines;
    for (char c : Text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    return lines;
}

// A single WriteFile may take only part of the bytes, so the rest is sent again from `done`. A
// success that wrote nothing counts as failure, otherwise the loop could run forever.
bool WriteAll(HANDLE Handle, const std::string& Bytes) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        DWORD wrote = 0;
        if (!::WriteFile(Handle, Bytes.data() + done, static_cast<DWORD>(Bytes.size() - done),
                         &wrote, nullptr) ||
            wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

// The wide call shows characters outside the console's code page, which raw UTF-8 bytes might not.
bool WriteConsole(HANDLE Console, const std::string& Text) {
    const std::wstring wide = platform::WideText(Text);
    DWORD wrote = 0;
    return ::WriteConsoleW(Console, wide.data(), static_cast<DWORD>(wide.size()), &wrote,
                           nullptr) != FALSE;
}

// The console of the process that started this one, opened once; null when it had none.
HANDLE ParentConsole() {
    // The static keeps a failed attempt as well as a good one, so AttachConsole runs once per
    // process. CONOUT$ names the console's screen buffer even where standard output is redirected.
    // The handle stays open until the process ends.
    static const HANDLE console = []() -> HANDLE {
        if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
            return nullptr;
        }
        HANDLE output =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return output == INVALID_HANDLE_VALUE ? nullptr : output;
    }();
    return console;
}

// The text to the caller, or in a box when the caller reads nothing.
void Tell(const std::string& Text, bool Error) {
    // RunCommandLine passes both its streams here, and an empty one must not raise an empty box.
    if (Text.empty() || WriteToCaller(Text, Error)) {
        return;
    }
    ::MessageBoxW(nullptr, platform::WideText(Text).c_str(),
                  platform::WideText(appstrings::Text(appstrings::SAppTitle)).c_str(),
                  MB_OK | (Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::string Footer() {
    return pod_cli::PodManagerFooter(
        "Settings come from the installation's file,\n"
        "  " +
            InstallationIniFile(platform::ExecutablePath()) +
            "\n"
            "then from PodManager.ini in the per-user folder, %LOCALAPPDATA%\\Pod Manager,\n"
            "which overrides it and receives every change.\n"
            "The log is PodManager.log in the per-user folder.\n",
        "by the end of the Windows session", "the reason in a box");
}

}  // namespace

// Splits the system's UTF-16 command line, so no character is lost to a code page. The result
// always holds at least one element, the program's name, which the parser expects first.
std::vector<std::string> ProgramArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(platform::Utf8Text(words[i]));
        }
        ::LocalFree(words);
    }
    // The system could not split it (no memory): the program's name alone, so that it starts.
    if (arguments.empty()) {
        arguments.push_back(platform::ExecutablePath());
    }
    return arguments;
}

std::optional<int> RunCommandLine(const std::vector<std::string>& Arguments) {
    bool quit = false;
    CLI::App app;
    pod_cli::SetUpPodManager(app, quit, "");
    // The Linux program's options only: "/quit" is an argument, refused, not a second spelling.
    app.allow_windows_style_options(false);
    app.footer(Footer());
    // Borrows the characters of `Arguments`, which outlives the parse.
    std::vector<const char*> argv;
    for (const std::string& word : Arguments) {
        argv.push_back(word.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    // A value means the run ends here with that exit code; whatever the parser wrote is told
    // first.
    if (const std::optional<int> done =
            pod_cli::Parse(app, static_cast<int>(argv.size()), argv.data(), out, err)) {
        Tell(out.str(), false);
        Tell(err.str(), true);
        return done;
    }
    if (!quit) {
        return std::nullopt;
    }
    std::string why;
    // Exit code 0 means the other process is really gone, not just asked. NotRunning leaves `why`
    // empty and so has its own text; Failed falls through to the message built from `why`.
    switch (RequestQuit(kQuitBound, why)) {
        case TQuitRequest::Ended:
            return 0;
        case TQuitRequest::NotRunning:
            Tell(pod_cli::NoRunningInstance(platform::ExecutablePath()) + "\n", true);
            return 1;
        case TQuitRequest::Failed:
            break;
    }
    Tell("PodManager: " + why + "\n", true);
    return 1;
}

// Bound applies twice, once to the answer and once to the process's end, so a Bound of 5000 can
// take about 10 s in all. Why is filled only for Failed.
TQuitRequest RequestQuit(DWORD Bound, std::string& Why) {
    const std::string path = platform::ExecutablePath();
    const HWND window = RunningInstanceWindow(path);
    if (window == nullptr) {
        return TQuitRequest::NotRunning;
    }
    DWORD processId = 0;
    if (::GetWindowThreadProcessId(window, &processId) == 0 || processId == 0) {
        Why = "the instance running from " + path + " has no window to ask";
        return TQuitRequest::Failed;
    }
    // Opened before asking, so that the process waited for is the one asked, whatever id the
    // system hands out once it is gone.
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        Why = "cannot wait for the running instance (process " + std::to_string(processId) +
              "): " + platform::SystemErrorText(::GetLastError());
        return TQuitRequest::Failed;
    }
    // Stays Failed unless the wait below sees the process end; each branch after this point leads
    // to the CloseHandle.
    TQuitRequest result = TQuitRequest::Failed;
    DWORD_PTR answer = 0;
    const UINT message = InstanceQuitMessage();
    if (message == 0) {
        Why = "cannot register the message that asks the running instance to end: " +
              platform::SystemErrorText(::GetLastError());
    } else if (!::SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, Bound,
                                      &answer)) {
        // Read before the string building, which may change the last error. A 0 is reported as a
        // timeout too.
        const DWORD error = ::GetLastError();
        Why = "the running instance (process " + std::to_string(processId) + ") " +
              (error == ERROR_TIMEOUT || error == 0
                   ? "did not answer within " + Seconds(Bound)
                   : "cannot be asked to end: " + platform::SystemErrorText(error));
    } else if (answer != static_cast<DWORD_PTR>(InstanceQuitTaken)) {
        // Delivery alone proves little, since a window that does not know the message still lets
        // the send succeed. Only the agreed answer counts as consent.
        Why = "the window in the record of the running instance (process " +
              std::to_string(processId) + ") did not take the request to end";
    } else {
        // The answer comes while the instance is still running; its process handle is signalled
        // only when it has ended.
        switch (::WaitForSingleObject(process, Bound)) {
            case WAIT_OBJECT_0:
                result = TQuitRequest::Ended;
                break;
            case WAIT_TIMEOUT:
                Why = "the running instance (process " + std::to_string(processId) +
                      ") took the request but did not end within " + Seconds(Bound);
                break;
            default:
                Why = "cannot wait for the running instance (process " + std::to_string(processId) +
                      "): " + platform::SystemErrorText(::GetLastError());
                break;
        }
    }
    ::CloseHandle(process);
    return result;
}

bool WriteToCaller(const std::string& Text, bool Error) {
    // A windowed program may have no standard handle at all, hence the null check. False means
    // that neither the handle nor the parent's console took the text, and Tell then shows a box.
    HANDLE handle = ::GetStdHandle(Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        DWORD mode = 0;
        // GetConsoleMode succeeds only for a console, which gets wide text; a file or pipe gets
        // UTF-8 bytes with CRLF.
        if (::GetConsoleMode(handle, &mode) ? WriteConsole(handle, Text)
                                            : WriteAll(handle, WithCrLf(Text))) {
            return true;
        }
    }
    const HANDLE console = ParentConsole();
    return console != nullptr && WriteConsole(console, Text);
}

}  // namespace win32
