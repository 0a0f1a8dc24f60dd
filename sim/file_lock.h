#pragma once

// An exclusive lock on a lock file, held for one read-change-write of a device file. The driver
// library (inside a test process) and podsim (another process) both go through it. The only
// operating-system code of the simulator; file_lock_posix.cpp implements it for Linux.

#include <filesystem>
#include <optional>
#include <string>

namespace sim {

class FileLock {
  public:
    // Blocks until the lock is held; std::nullopt with a reason when the lock file cannot be
    // opened or locked.
    static std::optional<FileLock> Acquire(const std::filesystem::path& path, std::string& error);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(long long handle) : handle_(handle) {}
    long long handle_;  // the platform's file descriptor or handle; -1 when moved from
};

}  // namespace sim
