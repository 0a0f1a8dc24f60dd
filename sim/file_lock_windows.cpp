// The Windows file lock: LockFileEx over the whole lock file.

#include <windows.h>

#include <cstdint>
#include <string>

#include "sim/file_lock.h"

namespace sim {

namespace {

std::string Describe(const char* what, const std::filesystem::path& path, DWORD code) {
    return std::string(what) + " " + path.string() + ": Windows error " + std::to_string(code);
}

HANDLE AsHandle(long long handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

}  // namespace

std::optional<FileLock> FileLock::Acquire(const std::filesystem::path& path, std::string& error,
                                          Mode mode) {
    bool missing = false;
    return Take(path, error, mode, true, missing);
}

std::optional<FileLock> FileLock::AcquireExisting(const std::filesystem::path& path,
                                                  std::string& error, Mode mode, bool& missing) {
    return Take(path, error, mode, false, missing);
}

std::optional<FileLock> FileLock::Take(const std::filesystem::path& path, std::string& error,
                                       Mode mode, bool create, bool& missing) {
    missing = false;
    // Full sharing: the lock, not the open, is what excludes, so every opener must get as far
    // as LockFileEx and wait there. The wide name keeps non-ANSI directories working.
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        missing = code == ERROR_FILE_NOT_FOUND;
        error = Describe("cannot open", path, code);
        return std::nullopt;
    }
    // Like flock, the lock belongs to this handle: a second handle in the same process waits
    // too. Without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the range is free; the range
    // is the largest there is, so it covers the file whatever its length.
    OVERLAPPED whole{};
    const DWORD flags = mode == Mode::Shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (!LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = Describe("cannot lock", path, GetLastError());
        static_cast<void>(CloseHandle(handle));
        return std::nullopt;
    }
    return FileLock(static_cast<long long>(reinterpret_cast<std::intptr_t>(handle)), path.string());
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

FileLock::~FileLock() {
    // -1 (INVALID_HANDLE_VALUE) marks a moved-from lock. Windows drops the locks of a closed
    // handle only when it gets round to it, so the range is unlocked first; a failure of either
    // call leaves nothing to undo in a destructor.
    if (handle_ != -1) {
        HANDLE handle = AsHandle(handle_);
        OVERLAPPED whole{};
        static_cast<void>(UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole));
        static_cast<void>(CloseHandle(handle));
    }
}

}  // namespace sim
