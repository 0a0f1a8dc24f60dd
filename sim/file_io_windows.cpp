/*
 * Each call opens what it needs through a path or handle of its own and closes it before
 * returning, so nothing is shared between the functions and no state outlives a call. Failures
 * come back as error codes in the system category, except that reading hands on whatever
 * ReadWholeFile reports.
 */
#include <windows.h>

#include "platform/files.h"
#include "sim/file_io.h"

namespace sim {

std::error_code ReadDeviceFile(const std::filesystem::path& path, std::string& text, bool& exists) {
    platform::FileContents contents;
    const std::error_code error = platform::ReadWholeFile(path, contents);
    exists = contents.Exists;
    text = std::move(contents.Text);
    return error;
}

std::error_code OverwriteFile(const std::filesystem::path& path, std::string_view text,
                              bool flush) {
    // OPEN_EXISTING neither creates nor truncates the file, so a missing one is an error and the
    // old length stays.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {static_cast<int>(GetLastError()), std::system_category()};
    std::error_code error;
    while (!error && !text.empty()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so a longer text goes out in pieces of at most 1 GiB.
        const DWORD chunk = text.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(text.size());
        if (!WriteFile(file, text.data(), chunk, &written, nullptr))
            error = {static_cast<int>(GetLastError()), std::system_category()};
        text.remove_prefix(written);
    }
    if (!error && flush && !FlushFileBuffers(file))
        error = {static_cast<int>(GetLastError()), std::system_category()};
    if (!CloseHandle(file) && !error)
        error = {static_cast<int>(GetLastError()), std::system_category()};
    return error;
}

std::error_code ListFolder(const std::filesystem::path& folder, std::vector<std::string>& names) {
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The error-code form of increment ends the loop on a failure instead of throwing; names found
    // before it stay in the list.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return error;
}

}  // namespace sim
