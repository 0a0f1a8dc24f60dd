// The local time as Windows' regional settings and time zone give it.

#include <windows.h>

#include "platform/clock.h"

namespace platform {

LocalDateTime SystemLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace platform
