#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/file_lock.h"
#include "sim/open_files_posix.h"

namespace sim {

namespace {

bool Lock(int fd, FileLock::Mode mode) {
    int result;
    do {
        result = ::flock(fd, mode == FileLock::Mode::Shared ? LOCK_SH : LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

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
    std::string name = path.string();
    // A lock file kept from an earlier lock serves while it still has its name; one removed
    // since would lock nobody else out.
    if (int kept = open_files::Take(name); kept >= 0) {
        if (Lock(kept, mode) && !open_files::Unlinked(kept))
            return FileLock(kept, std::move(name));
        ::close(kept);  // drops the lock if it was taken
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // flock belongs to the open file, so two opens in one process exclude each other too.
    if (!Lock(fd, mode)) {
        error = "cannot lock " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    return FileLock(fd, std::move(name));
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

FileLock::~FileLock() {
    if (handle_ < 0)
        return;
    const int fd = static_cast<int>(handle_);
    // Unlocked and kept open for the next lock; should the unlock fail, the close drops it.
    if (::flock(fd, LOCK_UN) == 0)
        open_files::GiveBack(path_, fd);
    else
        ::close(fd);
}

}  // namespace sim
