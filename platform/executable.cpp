#include "platform/executable.h"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace platform {

namespace {
std::optional<std::string>& Override() {
    static std::optional<std::string> path;
    return path;
}
}  // namespace

std::string ExecutablePath() {
    if (Override()) {
        return *Override();
    }
    std::string buffer(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        throw std::system_error(errno ? errno : ENAMETOOLONG, std::generic_category(),
                                "Cannot read the executable's path");
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string ExecutableFileName() {
    std::string path = ExecutablePath();
    return path.substr(path.find_last_of('/') + 1);
}

std::string ChangeFileExtension(const std::string& fileName, const std::string& extension) {
    auto dot = fileName.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) {
        return fileName + extension;
    }
    return fileName.substr(0, dot) + extension;
}

void OverrideExecutablePath(std::optional<std::string> path) {
    Override() = std::move(path);
}

}  // namespace platform
