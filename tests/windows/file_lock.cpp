// The simulator's Windows file lock: a second holder waits until the first lets go, in the same
// process as across processes. Prints one line per check; exits 1 on any failure.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "sim/file_lock.h"
#include "tests/windows/check.h"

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

    std::atomic<bool> secondHeld = false;
    std::string secondError;
    std::thread second([&] {
        std::optional<sim::FileLock> lock = sim::FileLock::Acquire(path, secondError);
        secondHeld = lock.has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CHECK(!secondHeld, "a second handle waits while the lock is held");

    // Moving the lock out keeps it held; the moved-from one must not let go.
    std::optional<sim::FileLock> moved(std::move(*first));
    first.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CHECK(!secondHeld, "a moved-from lock releases nothing");

    moved.reset();
    second.join();
    CHECK(secondHeld, "the second handle gets the lock once it is released");

    const std::optional<sim::FileLock> missing =
        sim::FileLock::Acquire(directory / "no_such_directory" / "x.lock", error);
    CHECK(!missing && error.find("cannot open") != std::string::npos,
          "a lock file that cannot be created is an error with a reason");

    fs::remove_all(directory, ec);
    CHECK(!ec, "the scratch directory is removed");
    return windows_check::Finish();
}
