#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "platform/executable.h"
#include "platform/text_windows.h"

namespace platform {

std::string SystemExecutablePath() {
    // A path may be longer than MAX_PATH; the call cuts it short and says so by filling the
    // whole buffer.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "Cannot read the executable's path");
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return Utf8Text(buffer);
        }
        if (buffer.size() >= 32768) {
            throw std::system_error(ERROR_INSUFFICIENT_BUFFER, std::system_category(),
                                    "Cannot read the executable's path");
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsFolderSeparator(char c) {
    // "C:PodManager.exe" has no folder, but its drive is one.
    return c == '\\' || c == '/' || c == ':';
}

}  // namespace platform
