#pragma once

// The memory of a running process as the kernel counts it, from /proc/PID/status.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testing_support {

// Under AddressSanitizer its shadow memory and quarantine are most of what a process holds, so
// memory figures say nothing of the code.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// A field of /proc/PID/status in MB: "VmHWM" is the peak resident set, "VmRSS" the resident
// set now. -1 when the process or the field is not there.
inline double StatusMegabytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;  // the text is in kB
    }
    return -1;
}

}  // namespace testing_support
