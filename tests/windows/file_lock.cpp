// The simulator's Windows file lock: a second holder waits until the first lets go, in the same
// process as across processes. Prints one line per check; exits 1 on any failure.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "sim/file_lock.h"
#include "tests/windows/check.h"

namespace {

// Whether another handle would have to wait for the lock: a try that gives up at once.
bool TakenElsewhere(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED whole{};
    const bool taken = !LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   MAXDWORD, MAXDWORD, &whole) &&
                       GetLastError() == ERROR_LOCK_VIOLATION;
    if (!taken) {
        OVERLAPPED again{};
        static_cast<void>(UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &again));
    }
    static_cast<void>(CloseHandle(handle));
    return taken;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path directory =
        fs::temp_directory_path(ec) / ("file_lock_" + std::to_string(GetCurrentProcessId()));
    CHECK(!ec && fs::create_directories(directory, ec), "a scratch directory");
    const fs::path path = directory / "device.lock";

    std::string error;
    std::optional<sim::FileLock> first = sim::FileLock::Acquire(path, error);
    CHECK(first.has_value(), "the lock is taken and its file created");
    CHECK(fs::exists(path, ec), "the lock file exists");
    CHECK(TakenElsewhere(path), "another handle cannot take the lock while it is held");

    // The second holder says when it starts to wait, and when it holds the lock.
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CHECK(waiting != nullptr && holding != nullptr, "two events");
    std::optional<sim::FileLock> second;
    std::string secondError;
    std::thread secondHolder([&] {
        static_cast<void>(SetEvent(waiting));
        if (std::optional<sim::FileLock> lock = sim::FileLock::Acquire(path, secondError))
            second.emplace(std::move(*lock));
        static_cast<void>(SetEvent(holding));
    });
    CHECK(WaitForSingleObject(waiting, 20000) == WAIT_OBJECT_0, "the second holder runs");

    // Moving the lock out keeps it held; the moved-from one must not let go.
    std::optional<sim::FileLock> moved(std::move(*first));
    first.reset();
    CHECK(TakenElsewhere(path), "a moved-from lock releases nothing");
    CHECK(WaitForSingleObject(holding, 0) == WAIT_TIMEOUT,
          "the second holder waits while the lock is held");

    moved.reset();
    CHECK(WaitForSingleObject(holding, 20000) == WAIT_OBJECT_0,
          "the second holder gets the lock once it is released");
    secondHolder.join();
    CHECK(second.has_value(), "the second holder's lock is taken");
    CHECK(TakenElsewhere(path), "the lock is held by the second holder");
    second.reset();
    CHECK(!TakenElsewhere(path), "the lock is free once the last holder lets go");
    static_cast<void>(CloseHandle(waiting));
    static_cast<void>(CloseHandle(holding));

    const std::optional<sim::FileLock> missing =
        sim::FileLock::Acquire(directory / "no_such_directory" / "x.lock", error);
    CHECK(!missing && error.find("cannot open") != std::string::npos,
          "a lock file that cannot be created is an error with a reason");

    fs::remove_all(directory, ec);
    CHECK(!ec, "the scratch directory is removed");
    return windows_check::Finish();
}
