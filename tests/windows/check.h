#pragma once

// The checks of the Windows test programs: one line per check on stdout, and a count of the
// failures for the exit code.

#include <cstdio>

namespace windows_check {

inline int failures = 0;

inline int Finish() {
    std::printf("%s: %d failed\n", failures == 0 ? "passed" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace windows_check

#define CHECK(condition, what)                                               \
    do {                                                                     \
        const bool passed_ = (condition);                                    \
        std::printf("%s %s\n", passed_ ? "ok  " : "FAIL", what);             \
        if (!passed_) {                                                      \
            std::printf("     %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++windows_check::failures;                                       \
        }                                                                    \
    } while (0)
