/*
 * Splits the executable's path into folder and file name at one shared point, so the two parts
 * joined give the path again. The path comes from the override if one is set, otherwise from the
 * system on each call.
 */
#include "platform/executable.h"

namespace platform {

namespace {
std::optional<std::string>& ExecutableOverride() {
    static std::optional<std::string> path;
    return path;
}
}  // namespace

std::string ExecutablePath() {
    return ExecutableOverride() ? *ExecutableOverride() : SystemExecutablePath();
}

// Walks back from the end: "/opt/app/tool" gives 9, just past the last slash.
std::size_t FileNameStart(std::string_view path) {
    std::size_t at = path.size();
    while (at > 0 && !IsFolderSeparator(path[at - 1]))
        --at;
    return at;
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    return path.substr(0, FileNameStart(path));
}

std::string ExecutableFileName() {
    const std::string path = ExecutablePath();
    return path.substr(FileNameStart(path));
}

// Only the last extension goes: "tool.tar.gz" with ".log" gives "tool.tar.log".
std::string ChangeFileExtension(const std::string& fileName, const std::string& extension) {
    auto dot = fileName.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) {
        return fileName + extension;
    }
    return fileName.substr(0, dot) + extension;
}

void OverrideExecutablePath(std::optional<std::string> path) {
    ExecutableOverride() = std::move(path);
}

}  // namespace platform
