#pragma once

#include <optional>
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe), or the path a test put in its place.
std::string ExecutablePath();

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
