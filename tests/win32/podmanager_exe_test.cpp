// PodManager.exe as a process, driven from outside: its options, --quit against a running
// instance and against none, and the end of the Windows session. Each test runs a copy of the
// program (and of RMDLL.dll, which it loads from its own folder) in a fresh folder, so that the
// guard, keyed by the executable's path, is the test's own. The per-user log is the prefix's;
// only what a test's programs add to it counts.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/executable.h"
#include "platform/text_windows.h"
#include "platform/user_folders.h"
#include "pod/version.h"
#include "tests/support/temp_home.h"
#include "tests/win32/desktop/stand_in_shell.h"
#include "tests/win32/desktop/win32_test_support.h"
#include "win32/command_line.h"
#include "win32/desktop/check_previous.h"

namespace {

using win32_testing::TStandInShell;

constexpr auto kBound = std::chrono::seconds(60);

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// Takes this thread's messages until `Done` or the bound: the stand-in shell and the windows of
// a test answer the programs while the test waits for them.
bool PumpUntil(const std::function<bool()>& Done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

bool Ended(HANDLE Process) {
    return ::WaitForSingleObject(Process, 0) == WAIT_OBJECT_0;
}

int ExitCode(HANDLE Process) {
    DWORD code = static_cast<DWORD>(-1);
    return ::GetExitCodeProcess(Process, &code) ? static_cast<int>(code) : -1;
}

struct TRun {
    int Code = -1;
    std::string Out;
    std::string Err;
};

class PodManagerExe : public testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path folder =
            std::filesystem::path(platform::WideText(Folder.Root())).make_preferred();
        for (const wchar_t* file : {L"PodManager.exe", L"RMDLL.dll"}) {
            const std::wstring from =
                platform::WideText(platform::ExecutableFolder()) + std::wstring(file);
            ASSERT_TRUE(::CopyFileW(from.c_str(), (folder / file).c_str(), FALSE))
                << platform::Utf8Text(from) << ": " << platform::SystemErrorText(::GetLastError());
        }
        // The path as the program's own module name gives it: the guard's key.
        std::wstring path(MAX_PATH * 4, L'\0');
        const DWORD length = ::GetLongPathNameW((folder / L"PodManager.exe").c_str(), path.data(),
                                                static_cast<DWORD>(path.size()));
        ASSERT_GT(length, 0u) << platform::SystemErrorText(::GetLastError());
        path.resize(length);
        Program = platform::Utf8Text(path);
        LogStart = testing_support::ReadFile(LogPath).size();
    }

    void TearDown() override {
        for (HANDLE process : Started) {
            if (!Ended(process)) {
                ::TerminateProcess(process, 99);
                ::WaitForSingleObject(process, 10000);
            }
            ::CloseHandle(process);
        }
    }

    // What the programs of this test added to the per-user log.
    std::string NewLog() const { return testing_support::ReadFile(LogPath).substr(LogStart); }

    std::optional<LONG> InstanceCount() const {
        HANDLE section =
            ::OpenFileMappingW(FILE_MAP_READ, FALSE, InstanceSectionName(Program).c_str());
        if (section == nullptr) {
            return std::nullopt;
        }
        std::optional<LONG> count;
        if (const auto* view =
                static_cast<const LONG*>(::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 8))) {
            count = view[1];
            ::UnmapViewOfFile(view);
        }
        ::CloseHandle(section);
        return count;
    }

    // The program with `Arguments`, its standard handles on files of the test, or on none
    // (`Redirected` false: as a shortcut starts it); the process handle, closed by TearDown.
    HANDLE Start(const std::string& Arguments, bool Redirected, int Index = 0, DWORD Flags = 0) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::vector<HANDLE> handles;
        if (Redirected) {
            for (const char* name : {"out", "err"}) {
                const std::wstring file = platform::WideText(Folder.Root() + "\\" + name +
                                                             std::to_string(Index) + ".txt");
                handles.push_back(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                &inherit, CREATE_ALWAYS, 0, nullptr));
            }
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = nullptr;
            startup.hStdOutput = handles[0];
            startup.hStdError = handles[1];
        } else {
            startup.dwFlags = STARTF_USESTDHANDLES;
        }
        std::wstring line =
            L"\"" + platform::WideText(Program) + L"\" " + platform::WideText(Arguments);
        PROCESS_INFORMATION process{};
        const BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, Redirected,
                                           Flags, nullptr, nullptr, &startup, &process);
        const DWORD error = ::GetLastError();
        for (HANDLE handle : handles) {
            ::CloseHandle(handle);
        }
        if (!made) {
            ADD_FAILURE() << "cannot start " << Program << ": " << platform::SystemErrorText(error);
            return nullptr;
        }
        ::CloseHandle(process.hThread);
        Started.push_back(process.hProcess);
        return process.hProcess;
    }

    // Runs the program to its end, taking messages meanwhile.
    TRun Run(const std::string& Arguments) {
        const int index = ++Runs;
        HANDLE process = Start(Arguments, true, index);
        TRun run;
        if (process == nullptr) {
            return run;
        }
        EXPECT_TRUE(PumpUntil([process] { return Ended(process); }))
            << "PodManager.exe " << Arguments << " did not end";
        run.Code = ExitCode(process);
        run.Out =
            testing_support::ReadFile(Folder.Root() + "\\out" + std::to_string(index) + ".txt");
        run.Err =
            testing_support::ReadFile(Folder.Root() + "\\err" + std::to_string(index) + ".txt");
        return run;
    }

    // The program started as the Start menu starts it, once its start line is in the log and
    // its icon in the tray.
    HANDLE StartInstance() {
        HANDLE process = Start("", false);
        EXPECT_TRUE(PumpUntil([&] {
            return Ended(process) ||
                   (Contains(NewLog(), " Started - Ver: ") && Added(RunningWindow()));
        })) << NewLog();
        EXPECT_FALSE(Ended(process)) << "exit code " << ExitCode(process) << "\n" << NewLog();
        EXPECT_EQ(InstanceCount(), 1);
        return process;
    }

    HWND RunningWindow() const { return RunningInstanceWindow(Program); }

    // What Exit leaves: the icon of `Window` taken away, the guard's slot given back, and the
    // log line of what asked for the end.
    void ExpectEndedAsExitEnds(HWND Window, const std::string& LogLine) const {
        EXPECT_TRUE(Removed(Window));
        EXPECT_FALSE(InstanceCount());
        EXPECT_TRUE(Contains(NewLog(), "| INFO | " + LogLine)) << NewLog();
    }

    bool Added(HWND Window) const { return Shell.Count(NIM_ADD, Window) == 1; }
    bool Removed(HWND Window) const { return Shell.Count(NIM_DELETE, Window) == 1; }

    struct TShell : TStandInShell {
        std::size_t Count(DWORD Command, HWND Window) const {
            std::size_t count = 0;
            for (const auto& call : Calls) {
                count += call.command == Command && call.owner == Window ? 1 : 0;
            }
            return count;
        }
    };

    testing_support::TempFolder Folder;
    TShell Shell;
    std::string Program;
    std::string LogPath = platform::SystemUserDataHome() + "\\Pod Manager\\PodManager.log";
    std::size_t LogStart = 0;
    std::vector<HANDLE> Started;
    int Runs = 0;
};

// The Linux program's texts and exit codes, in the system's line ends; nothing is started, no
// log line written.
TEST_F(PodManagerExe, OptionsAnswerAsTheLinuxProgramsDoBeforeAnythingElse) {
    const std::string more = "Run 'PodManager --help' for more information.\r\n";
    const std::string folder = Program.substr(0, platform::FileNameStart(Program));
    const struct {
        std::string arguments;
        int code;
        std::vector<std::string> out;  // parts of the standard output; none: it is empty
        std::string err;
        bool whole = false;  // the one part is the whole output
    } cases[] = {
        {"--version", 0, {"PodManager " PODMANAGER_VERSION_TEXT "\r\n"}, "", true},
        {"--help",
         0,
         {"Usage: PodManager [OPTIONS]", "--quit", "takes no arguments but the options below.\r\n",
          "  " + folder + "PodManager.ini\r\n", "%LOCALAPPDATA%\\Pod Manager",
          "by the end of the Windows session", "  2  a wrong command line\r\n"},
         ""},
        {"-h", 0, {"Usage: PodManager [OPTIONS]"}, ""},
        {"--frobnicate", 2, {}, "PodManager: unknown option --frobnicate\r\n" + more},
        {"/quit", 2, {}, "PodManager: unexpected argument \"/quit\"\r\n" + more},
        {"--quit extra", 2, {}, "PodManager: unexpected argument \"extra\"\r\n" + more},
        {"--quit", 1, {}, "PodManager: no running instance of " + Program + " to end\r\n"},
    };
    for (const auto& c : cases) {
        const TRun run = Run(c.arguments);
        EXPECT_EQ(run.Code, c.code) << c.arguments;
        if (c.out.empty() || c.whole) {
            EXPECT_EQ(run.Out, c.whole ? c.out.front() : "") << c.arguments;
        }
        for (const std::string& part : c.out) {
            EXPECT_TRUE(Contains(run.Out, part)) << c.arguments << ": " << part << "\n" << run.Out;
        }
        EXPECT_EQ(run.Err, c.err) << c.arguments;
    }
    EXPECT_EQ(NewLog(), "");
    EXPECT_FALSE(InstanceCount());
}

// Started with no standard handles and no console to attach to (a shortcut, the Explorer), it
// says what it has to say in a box.
TEST_F(PodManagerExe, WithNowhereToWriteItSaysItInABox) {
    HANDLE process = Start("--version", false, 0, DETACHED_PROCESS);
    ASSERT_NE(process, nullptr);
    HWND box = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        box = ::FindWindowW(L"#32770", L"Gestionnaire Vorbix");
        return box != nullptr || Ended(process);
    }));
    ASSERT_NE(box, nullptr) << "ended with " << ExitCode(process) << ", no box";
    std::wstring text(256, L'\0');
    text.resize(static_cast<std::size_t>(::GetDlgItemTextW(box, 0xFFFF, text.data(), 256)));
    EXPECT_EQ(platform::Utf8Text(text), "PodManager " PODMANAGER_VERSION_TEXT "\n");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpUntil([process] { return Ended(process); }));
    EXPECT_EQ(ExitCode(process), 0);
}

TEST_F(PodManagerExe, QuitEndsTheRunningInstanceAsItsExitDoesAndWaitsForIt) {
    HANDLE instance = StartInstance();
    ASSERT_FALSE(Ended(instance));
    const HWND window = RunningWindow();

    // The options answer while it runs, and leave it running.
    EXPECT_EQ(Run("--version").Code, 0);
    EXPECT_FALSE(Ended(instance));

    const TRun quit = Run("--quit");
    EXPECT_EQ(quit.Code, 0) << quit.Err;
    EXPECT_EQ(quit.Out + quit.Err, "");
    // Ended before --quit did, and as Exit ends it.
    EXPECT_TRUE(Ended(instance));
    EXPECT_EQ(ExitCode(instance), 0);
    ExpectEndedAsExitEnds(window,
                          "InstanceQuitMessage - PodManager.exe --quit asks the "
                          "program to end");

    const TRun again = Run("--quit");
    EXPECT_EQ(again.Code, 1);
    EXPECT_TRUE(Contains(again.Err, "no running instance")) << again.Err;
}

// Windows may end the process as soon as WM_ENDSESSION is answered: by then the program has
// done all that its Exit does. A session end that is called off changes nothing.
TEST_F(PodManagerExe, TheEndOfTheSessionEndsItAsExitDoesWithoutVetoingIt) {
    HANDLE instance = StartInstance();
    ASSERT_FALSE(Ended(instance));
    const HWND window = RunningWindow();
    const auto send = [window](UINT Message, WPARAM WParam, LPARAM LParam) {
        DWORD_PTR answer = 0;
        EXPECT_TRUE(
            ::SendMessageTimeoutW(window, Message, WParam, LParam, SMTO_NORMAL, 60000, &answer))
            << Message;
        return answer;
    };

    EXPECT_EQ(send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), static_cast<DWORD_PTR>(TRUE));
    send(WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_FALSE(Ended(instance));
    EXPECT_EQ(InstanceCount(), 1);
    EXPECT_FALSE(Removed(window));

    send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    ExpectEndedAsExitEnds(window,
                          "WM_ENDSESSION - Windows ends the session (log off): the "
                          "program ends as its Exit does");
    ASSERT_TRUE(PumpUntil([instance] { return Ended(instance); }));
    EXPECT_EQ(ExitCode(instance), 0);
}

// The failures --quit reports, against a window of this test standing in for the instance's:
// one that does not know the request, one that takes it and whose process does not end.
TEST(RequestQuit, SaysWhyTheRunningInstanceCouldNotBeEnded) {
    platform::OverrideExecutablePath("C:\\nowhere\\PodManager-quit-probe.exe");
    win32_testing::TTestWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_FALSE(RestoreIfRunning(window.Handle(), 1));
    const struct {
        bool takes;
        std::string why;
    } cases[] = {
        {false, "did not take the request to end"},
        {true, "took the request but did not end within 1 s"},
    };
    for (const auto& c : cases) {
        window.OnMessage = [&c](UINT Message, WPARAM, LPARAM, LRESULT& Result) {
            if (!c.takes || Message != InstanceQuitMessage()) {
                return false;
            }
            Result = InstanceQuitTaken;
            return true;
        };
        std::string why;
        EXPECT_EQ(win32::RequestQuit(300, why), win32::TQuitRequest::Failed) << c.why;
        EXPECT_TRUE(Contains(why, c.why)) << why;
        EXPECT_TRUE(Contains(why, "(process " + std::to_string(::GetCurrentProcessId()) + ")"))
            << why;
    }
    FinalizeInstanceGuard();
    std::string why;
    EXPECT_EQ(win32::RequestQuit(300, why), win32::TQuitRequest::NotRunning);
    platform::OverrideExecutablePath(std::nullopt);
}

}  // namespace
