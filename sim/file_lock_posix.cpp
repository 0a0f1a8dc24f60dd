#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/file_lock.h"

namespace sim {

std::optional<FileLock> FileLock::Acquire(const std::filesystem::path& path, std::string& error,
                                          Mode mode) {
    bool missing = false;
    return Take(path, error, mode, true, missing);
}

std::optional<FileLock> FileLock::AcquireExisting(const std::filesystem::path& path,
                                                  std::string& error, Mode mode, bool& missing) {
    return Take(path, error, mode, false, missing);
}

std::optional<FileLock> FileLock::Take(const std::filesystem::path& path, std::string& error,
                                       Mode mode, bool create, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // flock belongs to the open file, so two opens in one process exclude each other too.
    int result;
    do {
        result = ::flock(fd, mode == Mode::Shared ? LOCK_SH : LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = "cannot lock " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

FileLock::~FileLock() {
    // Closing the descriptor drops the lock.
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

}  // namespace sim
