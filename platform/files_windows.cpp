/*
 * Does the whole-file work with Win32 calls and hands failures back as error codes, mostly system
 * ones. A Handle owns each open file and closes it on early returns, while a successful path
 * closes it explicitly to check the result. Replacement writes and flushes a temporary file beside
 * the target, then moves it over the old one.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

// Must follow the failing call directly, as later calls may overwrite the thread's last error. In
// a return statement it is read before the local Handle closes.
std::error_code LastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

// Owns one file handle. The empty state is INVALID_HANDLE_VALUE, which CreateFileW gives on
// failure, not null.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Close() {
        const HANDLE handle = handle_;
        // Given up before the call, so the destructor does not close the handle a second time,
        // even when closing fails.
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

// Writes all of `text`, in pieces a DWORD can count; WriteFile may take less than asked.
std::error_code WriteAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        // A piece is at most 1 GiB: a text of 2.5 GiB goes out as 1, 1 and 0.5 GiB if each write
        // takes all it is offered.
        const DWORD chunk = text.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(text.size());
        if (!::WriteFile(file, text.data(), chunk, &written, nullptr))
            return LastError();
        text.remove_prefix(written);
    }
    return {};
}

}  // namespace

std::error_code ReadWholeFile(const std::filesystem::path& path, FileContents& contents) {
    // Starts from an empty result. Exists turns true only at the end, so a failed read may leave
    // part of the text but never claims a file.
    contents = FileContents{};
    // Sharing all three kinds of access lets others write, rename or delete the file while it is
    // being read.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        // Kept at once, because the attribute query below may replace the last error.
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        // A folder does not open as a file at all: Windows says "access denied".
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // Both conditions are needed: a plain file without read permission is denied as well and
        // must keep its own error.
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return std::make_error_code(std::errc::is_a_directory);
        return {static_cast<int>(error), std::system_category()};
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return std::make_error_code(std::errc::invalid_argument);
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr))
            return LastError();
        // A successful read of zero bytes marks the end of the file.
        if (count == 0)
            break;
        contents.Text.append(buffer, count);
    }
    if (!file.Close())
        return LastError();
    contents.Exists = true;
    return {};
}

std::error_code ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text,
                                      unsigned /*mode: no POSIX permission bits here*/) {
    // A name no other writer uses: the process and a counter.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    // Appended to the full path, so the file stays in the target's folder: "a.ini" in process 42
    // first becomes "a.ini.42.0.tmp".
    temporary += L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                 std::to_wstring(counter++) + L".tmp";
    std::error_code error;
    {
        // The inner block ends the handle's life before the move and the delete. It shares
        // nothing, so while open it would block both. CREATE_NEW refuses a name that already
        // exists.
        Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        // Returns without the cleanup below, since a file already under that name was not made by
        // this call.
        if (file.Get() == INVALID_HANDLE_VALUE)
            return LastError();
        error = WriteAll(file.Get(), text);
        // Flushed before the move, so the target's name does not pass to data still waiting in the
        // cache.
        if (!error && !::FlushFileBuffers(file.Get()))
            error = LastError();
        if (!error && !file.Close())
            error = LastError();
    }
    if (!error && !::MoveFileExW(temporary.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastError();
    if (error)
        ::DeleteFileW(temporary.c_str());
    return error;
}

std::error_code AppendToFile(const std::filesystem::path& path, std::string_view text,
                             unsigned /*mode: no POSIX permission bits here*/) {
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else appends meanwhile.
    Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        return LastError();
    std::error_code error = WriteAll(file.Get(), text);
    // Closes even after a failed write, and reports a close error only when the write gave none.
    if (!file.Close() && !error)
        error = LastError();
    return error;
}

// Looks at the read-only attribute alone; access rights are not consulted, so a later write can
// still be denied.
std::error_code CheckWritable(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        return {static_cast<int>(error), std::system_category()};
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

}  // namespace platform
