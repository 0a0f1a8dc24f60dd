/*
 * Reads, replaces and appends to whole files with POSIX calls, handing failures back as error
 * codes. A Descriptor owns each open file, so early returns close it, while the write paths call
 * Close themselves to learn its result. Replacement and appending share WriteAll.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

namespace {

// Call it right after the failing call, before another one can change errno. In a return statement
// the code is taken before local destructors run their close.
std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Closes on every path out; Close() reports the result where it matters.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        const int fd = fd_;
        // Cleared before closing, whatever the result, so that the destructor cannot close the
        // same number again after another open has reused it.
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop drops what was taken and goes on with the
// rest; an interrupted call is simply repeated. An empty text makes no call at all.
std::error_code WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::error_code ReadWholeFile(const std::filesystem::path& path, FileContents& contents) {
    // Clears what an earlier read left. Exists is set only after the whole read succeeds, so after
    // an error Text may hold a part while Exists stays false.
    contents = FileContents{};
    // O_NONBLOCK: a FIFO in place of the file must not hang the program.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return LastError();
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the type and mode belong to the very file being
    // read even if the path is replaced meanwhile.
    if (::fstat(file.Get(), &info) != 0)
        return LastError();
    if (!S_ISREG(info.st_mode))
        return std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                          : std::errc::invalid_argument);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        contents.Text.append(buffer, static_cast<std::size_t>(count));
    }
    if (!file.Close())
        return LastError();
    contents.Exists = true;
    // Drops the file type bits: 0100644 becomes 0644.
    contents.Mode = info.st_mode & 07777;
    return {};
}

std::error_code ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text,
                                      unsigned mode) {
    const std::filesystem::path folder = path.parent_path();
    // "settings.ini" gives ".settings.ini.XXXXXX", whose X's mkostemp overwrites in place. The
    // same folder keeps both names on one file system, which rename needs.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return LastError();
    std::error_code error = WriteAll(file.Get(), text);
    // fchmod also for a new file: mkstemp's 0600 is cut down by the umask.
    if (!error && ::fchmod(file.Get(), static_cast<mode_t>(mode)) != 0)
        error = LastError();
    // Must come before the rename, or a crash could leave the new name on data that never reached
    // the disk.
    if (!error && ::fsync(file.Get()) != 0)
        error = LastError();
    if (!error && !file.Close())
        error = LastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = LastError();
    // The first error skips the steps after it and ends here; it was stored before unlink could
    // change errno.
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Makes the rename itself durable. Its result is left aside on purpose: the new file is in
    // place, and should the rename be lost in a crash the old file is still whole.
    Descriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0)
        (void)::fsync(directory.Get());
    return {};
}

std::error_code AppendToFile(const std::filesystem::path& path, std::string_view text,
                             unsigned mode) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
                           static_cast<mode_t>(mode)));
    if (file.Get() < 0)
        return LastError();
    std::error_code error = WriteAll(file.Get(), text);
    // Close comes first in the condition so that it runs after a failed write too, whose error is
    // then kept.
    if (!file.Close() && !error)
        error = LastError();
    return error;
}

// The mode bits are tested before the access call, so 0444 is refused for root too. AT_EACCESS
// asks for the effective user, the one an open would be judged by.
std::error_code CheckWritable(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return LastError();
    }
    // Root passes faccessat whatever the bits say.
    if ((info.st_mode & 0222) == 0)
        return std::make_error_code(std::errc::permission_denied);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return LastError();
    return {};
}

}  // namespace platform
