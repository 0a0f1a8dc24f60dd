#pragma once

// Writing a device file over itself, and listing the simulator folder. A device file changes
// with nearly every report, and replacing it (a new file, flushed, renamed, the folder flushed)
// costs two journal commits on a disk; writing the same number of bytes over the old ones costs
// one data flush at most. file_io_posix.cpp and file_io_windows.cpp implement it; on POSIX the
// device file stays open between the reports of an exchange (Windows would refuse the rename of
// a replacement over a file held open).

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sim {

// The whole device file `path`, read under the device's lock; `exists` false when there is none.
// A folder or another kind of file in its place is an error.
std::error_code ReadDeviceFile(const std::filesystem::path& path, std::string& text, bool& exists);

// Writes `text` over the first bytes of the existing file `path`, and with `flush` puts them on
// the disk before returning; without it they are in the system's cache, where every other
// process reads them at once. The caller holds the device's lock and gives a text as long as the
// file, so that its length, and with it the file's metadata, stays as it was.
std::error_code OverwriteFile(const std::filesystem::path& path, std::string_view text, bool flush);

// The names of the entries of `folder`, "." and ".." left out, in no particular order. The
// folder is listed twice for every command, so it goes to the system without the standard
// library's iterator around it.
std::error_code ListFolder(const std::filesystem::path& folder, std::vector<std::string>& names);

}  // namespace sim
