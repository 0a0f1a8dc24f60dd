#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sim/file_io.h"

namespace sim {

std::error_code OverwriteFile(const std::filesystem::path& path, std::string_view text) {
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
    if (!error && ::fdatasync(fd) != 0)
        error = {errno, std::generic_category()};
    if (::close(fd) != 0 && !error)
        error = {errno, std::generic_category()};
    return error;
}

}  // namespace sim
