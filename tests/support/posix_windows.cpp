/*
 * Gives the test fixtures their environment and temporary folder calls on Windows, through the C
 * runtime and the Win32 API, with failures reported in errno as POSIX callers expect.
 */
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/support/posix_windows.h"

extern "C" {

int setenv(const char* name, const char* value, int overwrite) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!overwrite && std::getenv(name) != nullptr)
        return 0;
    // The C runtime's copy and the process's own block both change, so a child sees it too.
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// For the Windows runtime an empty value removes the variable.
int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // The array's size counts its closing NUL: 37 bytes hold 36 characters, so the last index to
    // pick is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i)
            pattern[i] = kLetters[pick(random)];
        if (::CreateDirectoryA(pattern, nullptr))
            return pattern;
        // Only a name already taken is worth another draw; other errors would recur.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = EACCES;
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

int geteuid(void) {
    return 1;
}

}  // extern "C"
