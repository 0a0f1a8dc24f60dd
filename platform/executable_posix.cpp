/*
 * Asks Linux for the running program's path through its /proc link and tells which character
 * separates folders.
 */
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/executable.h"

namespace platform {

std::string SystemExecutablePath() {
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        throw std::system_error(errno ? errno : ENAMETOOLONG, std::generic_category(),
                                "Cannot read the executable's path");
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

bool IsFolderSeparator(char c) {
    return c == '/';
}

}  // namespace platform
