#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "sim/file_io.h"
#include "sim/open_files_posix.h"

namespace sim {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The device file kept from its last use while it still has its name (the caller holds the
// device's lock, so nobody renames or removes it meanwhile), else opened anew for reading and
// writing; -1 with errno when it cannot be opened so.
int OpenDeviceFile(const std::string& path) {
    if (int kept = open_files::Take(path); kept >= 0) {
        if (!open_files::Unlinked(kept))
            return kept;
        ::close(kept);  // replaced or removed since: the name leads elsewhere now
    }
    // O_NONBLOCK: a FIFO in place of the file must not hang the program.
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

std::error_code ReadDeviceFile(const std::filesystem::path& path, std::string& text, bool& exists) {
    exists = false;
    text.clear();
    const std::string name = path.string();
    const int fd = OpenDeviceFile(name);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        // Not writable (or a folder): read as every other file is, without keeping it.
        platform::FileContents contents;
        const std::error_code error = platform::ReadWholeFile(path, contents);
        exists = contents.Exists;
        text = std::move(contents.Text);
        return error;
    }
    struct stat info {};
    std::error_code error;
    if (::fstat(fd, &info) != 0)
        error = LastError();
    else if (!S_ISREG(info.st_mode))
        error = std::make_error_code(std::errc::invalid_argument);
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t total = 0;
    while (!error) {
        if (total == text.size())
            text.resize(text.size() * 2);
        const ssize_t count =
            ::pread(fd, text.data() + total, text.size() - total, static_cast<off_t>(total));
        if (count == 0)
            break;
        if (count < 0) {
            if (errno != EINTR)
                error = LastError();
            continue;
        }
        total += static_cast<std::size_t>(count);
    }
    if (error) {
        ::close(fd);
        text.clear();
        return error;
    }
    text.resize(total);
    exists = true;
    open_files::GiveBack(name, fd);
    return {};
}

std::error_code OverwriteFile(const std::filesystem::path& path, std::string_view text,
                              bool flush) {
    const std::string name = path.string();
    int fd = OpenDeviceFile(name);
    const bool keep = fd >= 0;
    if (fd < 0)
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return LastError();
    std::error_code error;
    for (off_t offset = 0; !error && !text.empty();) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), offset);
        if (written < 0) {
            if (errno != EINTR)
                error = LastError();
            continue;
        }
        if (written == 0) {
            error = std::make_error_code(std::errc::io_error);
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    // fdatasync: the length is unchanged, so the data is all there is to make durable.
    if (!error && flush && ::fdatasync(fd) != 0)
        error = LastError();
    if (keep && !error) {
        open_files::GiveBack(name, fd);
        return error;
    }
    if (::close(fd) != 0 && !error)
        error = LastError();
    return error;
}

std::error_code ListFolder(const std::filesystem::path& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return {errno, std::generic_category()};
    std::error_code error;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0)
                error = {errno, std::generic_category()};
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    if (::closedir(listing) != 0 && !error)
        error = {errno, std::generic_category()};
    return error;
}

}  // namespace sim
