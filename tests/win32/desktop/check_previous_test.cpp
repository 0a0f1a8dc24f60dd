// The single-instance guard across processes: guard_probe.exe started beside this program and
// from a copy at another path.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/executable.h"
#include "platform/text_windows.h"
#include "tests/support/temp_home.h"
#include "tests/win32/desktop/win32_test_support.h"
#include "win32/desktop/check_previous.h"

namespace {

using win32_testing::WaitUntil;

struct TRecord {
    LONG WindowHandle;
    LONG InstanceCount;
};

// The shared record of the instances started from `Path`; nullopt when no section exists.
std::optional<TRecord> RecordOf(const std::string& Path) {
    HANDLE section = ::OpenFileMappingW(FILE_MAP_READ, FALSE, InstanceSectionName(Path).c_str());
    if (section == nullptr) {
        return std::nullopt;
    }
    std::optional<TRecord> record;
    if (const void* view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(TRecord))) {
        record = *static_cast<const TRecord*>(view);
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(section);
    return record;
}

std::optional<LONG> CountOf(const std::string& Path) {
    const std::optional<TRecord> record = RecordOf(Path);
    return record ? std::optional<LONG>(record->InstanceCount) : std::nullopt;
}

// Starts `Program` with `Arguments`; the process handle, which the caller closes.
HANDLE Start(const std::string& Program, const std::string& Arguments) {
    std::wstring line =
        L"\"" + platform::WideText(Program) + L"\" " + platform::WideText(Arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        ADD_FAILURE() << "cannot start " << Program << ": "
                      << platform::SystemErrorText(::GetLastError());
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

// The exit code of a started process once it ends; -1 when it does not within a minute.
int ExitCodeOf(HANDLE Process) {
    DWORD code = static_cast<DWORD>(-1);
    if (Process == nullptr || ::WaitForSingleObject(Process, 60000) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(Process, &code)) {
        code = static_cast<DWORD>(-1);
    }
    if (Process != nullptr) {
        ::CloseHandle(Process);
    }
    return static_cast<int>(code);
}

int RunProbe(const std::string& Program, const std::string& Arguments) {
    return ExitCodeOf(Start(Program, Arguments));
}

constexpr int kAdmitted = 0;
constexpr int kRefused = 1;

TEST(CheckPrevious, OneInstancePerPathTheRunningOneRestoredAndTheSlotGivenBack) {
    const std::string probe = platform::ExecutableFolder() + "guard_probe.exe";
    testing_support::TempFolder elsewhere;
    const std::string copy = elsewhere.Root() + "\\guard_probe.exe";
    ASSERT_TRUE(
        ::CopyFileW(platform::WideText(probe).c_str(), platform::WideText(copy).c_str(), FALSE))
        << platform::SystemErrorText(::GetLastError());
    ASSERT_FALSE(CountOf(probe)) << "a guard_probe of another run still holds its section";

    const std::string eventName =
        "Local\\PodManagerGuardRelease-" + std::to_string(::GetCurrentProcessId());
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, platform::WideText(eventName).c_str());
    ASSERT_NE(release, nullptr);
    HANDLE first = Start(probe, "hold 1 " + eventName);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return CountOf(probe) == 1; }));
    const HWND window = static_cast<HWND>(LongToHandle(RecordOf(probe)->WindowHandle));
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_TRUE(::IsIconic(window));

    // A second start from the same path ends at once and restores the first one's window.
    EXPECT_EQ(RunProbe(probe, "once 1"), kRefused);
    EXPECT_EQ(CountOf(probe), 1);
    EXPECT_TRUE(WaitUntil([&] { return !::IsIconic(window); }));

    // Another path is another program; where two are allowed, a second one runs and gives its
    // slot back when it ends.
    EXPECT_EQ(RunProbe(copy, "once 1"), kAdmitted);
    EXPECT_FALSE(CountOf(copy));
    EXPECT_EQ(RunProbe(probe, "once 2"), kAdmitted);
    EXPECT_EQ(CountOf(probe), 1);

    // Once the first ends, the section goes with it, and a new start is let in.
    ASSERT_TRUE(::SetEvent(release));
    EXPECT_EQ(ExitCodeOf(first), kAdmitted);
    ::CloseHandle(release);
    EXPECT_FALSE(CountOf(probe));
    EXPECT_EQ(RunProbe(probe, "once 1"), kAdmitted);
}

TEST(CheckPrevious, TheSectionIsNamedAfterThePathWithoutBackslashes) {
    EXPECT_EQ(InstanceSectionName("C:\\Program Files\\Pod Manager\\PodManager.exe"),
              L"C:Program FilesPod ManagerPodManager.exe");
    EXPECT_EQ(InstanceSectionName("\\\\server\\share\\Pod\xC3\xA9.exe"),
              L"servershare"
              L"Pod\u00E9.exe");
}

TEST(CheckPrevious, ThisProcessCountsOnceAndFinalizationGivesTheSlotBack) {
    const std::string self = platform::ExecutablePath();
    EXPECT_FALSE(RestoreIfRunning(nullptr, 1));
    EXPECT_EQ(CountOf(self), 1);
    FinalizeInstanceGuard();
    EXPECT_FALSE(CountOf(self));
    FinalizeInstanceGuard();  // a second time does nothing
    EXPECT_FALSE(RestoreIfRunning(nullptr, 1));
    FinalizeInstanceGuard();
}

TEST(CheckPrevious, ASectionThatCannotBeCreatedRaisesTheSystemsError) {
    // The name is taken by an object of another kind.
    platform::OverrideExecutablePath("C:\\nowhere\\taken.exe");
    HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, L"C:nowheretaken.exe");
    ASSERT_NE(squatter, nullptr);
    try {
        RestoreIfRunning(nullptr, 1);
        ADD_FAILURE() << "no error raised";
    } catch (const EOSError& error) {
        EXPECT_NE(error.Code(), 0u);
        EXPECT_NE(std::string(error.what()).find("C:nowheretaken.exe"), std::string::npos)
            << error.what();
    }
    FinalizeInstanceGuard();
    ::CloseHandle(squatter);
    platform::OverrideExecutablePath(std::nullopt);
}

}  // namespace
