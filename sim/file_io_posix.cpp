#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sim/file_io.h"

namespace sim {

std::error_code OverwriteFile(const std::filesystem::path& path, std::string_view text,
                              bool flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {errno, std::generic_category()};
    std::error_code error;
    for (off_t offset = 0; !error && !text.empty();) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), offset);
        if (written < 0) {
            if (errno != EINTR)
                error = {errno, std::generic_category()};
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
        error = {errno, std::generic_category()};
    if (::close(fd) != 0 && !error)
        error = {errno, std::generic_category()};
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
