#pragma once

// Writing a device file over itself. A device file changes with nearly every report, and
// replacing it (a new file, flushed, renamed, the folder flushed) costs two journal commits on a
// disk; writing the same number of bytes over the old ones and flushing them costs one data
// flush. file_io_posix.cpp and file_io_windows.cpp implement it.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace sim {

// Writes `text` over the first bytes of the existing file `path` and flushes them to the disk
// before returning. The caller holds the device's lock and gives a text as long as the file, so
// that its length, and with it the file's metadata, stays as it was.
std::error_code OverwriteFile(const std::filesystem::path& path, std::string_view text);

}  // namespace sim
