#pragma once

// Whole-file reading and atomic replacement: the one way every part of the project reads a
// settings, device or database side file and puts a new version of it in place. No Qt, so the
// driver library's simulated bus uses it too, on Windows as well.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A whole file as read. A missing file is no error: `Exists` says so.
struct FileContents {
    bool Exists = false;
    std::string Text;
    unsigned Mode = 0;  // permission bits (POSIX; 0 on Windows)
};

// Reads the whole regular file `path`. A missing file or folder on the way gives no error and
// `Exists` false; a folder or another kind of file in its place is an error.
std::error_code ReadWholeFile(const std::filesystem::path& path, FileContents& contents);

// Puts `text` in place of `path` so that a crash leaves the old file or the new one, never a
// part: a new file under a unique temporary name in the same folder, flushed to disk, renamed
// over `path`, then the folder flushed. The new file has `mode` (POSIX permission bits). On
// failure the old file is untouched and no temporary file is left.
std::error_code ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text,
                                      unsigned mode = 0600);

// Appends `text` to `path` with one write, so that a reader sees all of it or none of it; the
// file is made with `mode` (POSIX permission bits) when it is missing, also for an empty text.
std::error_code AppendToFile(const std::filesystem::path& path, std::string_view text,
                             unsigned mode = 0600);

// The file that a write to `path` changes: `path` itself, or for a symbolic link the file at the
// end of its chain of links (a relative target counts from the folder of the link that holds
// it). The file need not exist yet: a dangling link gives the missing file it names. Replacing
// the result, rather than `path`, keeps the link and changes the file it points to.
std::error_code ResolveSymbolicLinks(const std::filesystem::path& path,
                                     std::filesystem::path& target);

// Whether this user may write the existing file `path`, as a write in place would find out:
// std::errc::permission_denied when not. A file without any write permission bit counts as
// read-only for root as well, as the read-only attribute does on Windows. A missing file gives
// no error: it can be made.
std::error_code CheckWritable(const std::filesystem::path& path);

}  // namespace platform
