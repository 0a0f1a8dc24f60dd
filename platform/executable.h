#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable, or the path a test put in its place.
std::string ExecutablePath();

// The path as the system gives it, from the file of its platform: /proc/self/exe on Linux,
// GetModuleFileNameW on Windows.
std::string SystemExecutablePath();

// Whether `c` ends a folder in a path of this system: '/' on Linux; '\\', '/' and a drive's
// ':' on Windows.
bool IsFolderSeparator(char c);

// Where the file name begins in `path`: after its last folder separator, or 0.
std::size_t FileNameStart(std::string_view path);

// The folder of ExecutablePath(), with a trailing slash.
std::string ExecutableFolder();

// The executable's file name without folder ("PodManager").
std::string ExecutableFileName();

// The file name with its extension replaced by `extension` (".log", ".ini"); a name without an
// extension gets it appended.
std::string ChangeFileExtension(const std::string& fileName, const std::string& extension);

// Test seam: makes ExecutablePath() answer `path` until reset with std::nullopt.
void OverrideExecutablePath(std::optional<std::string> path);

}  // namespace platform
