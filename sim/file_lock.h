#pragma once

// A lock on a lock file, held for one read-change-write of a device file (exclusive) or one
// read (shared). The driver library (inside a test process) and podsim (another process) both go
// through it. With file_io.h the only operating-system code of the simulator;
// file_lock_posix.cpp implements it for Linux.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace sim {

class FileLock {
  public:
    enum class Mode { Exclusive, Shared };

    // Blocks until the lock is held; std::nullopt with a reason when the lock file cannot be
    // opened or locked. Readers share it: a device file is written in place, so a reader that
    // did not wait could see half a write.
    static std::optional<FileLock> Acquire(const std::filesystem::path& path, std::string& error,
                                           Mode mode = Mode::Exclusive);
    // The same on a lock file that is there already; `missing` tells when it is not.
    static std::optional<FileLock> AcquireExisting(const std::filesystem::path& path,
                                                   std::string& error, Mode mode, bool& missing);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    FileLock(long long handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    static std::optional<FileLock> Take(const std::filesystem::path& path, std::string& error,
                                        Mode mode, bool create, bool& missing);
    long long handle_;  // the platform's file descriptor or handle; -1 when moved from
    std::string path_;  // the lock file's, for a platform that keeps it open after the lock
};

}  // namespace sim
