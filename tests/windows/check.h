#pragma once

// The checks of the Windows test programs: one line per check on stdout, a closing line with the
// counts, which scripts/windows-check adds up, and the exit code.

#include <cstdio>

namespace windows_check {

inline int passes = 0;
inline int failures = 0;

// The closing line; a program that returns early still ends with it.
inline int Finish() {
    std::printf("%d passed, %d failed\n", passes, failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

}  // namespace windows_check

#define CHECK(condition, what)                                               \
    do {                                                                     \
        const bool passed_ = (condition);                                    \
        std::printf("%s %s\n", passed_ ? "ok  " : "FAIL", what);             \
        if (passed_) {                                                       \
            ++windows_check::passes;                                         \
        } else {                                                             \
            std::printf("     %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++windows_check::failures;                                       \
        }                                                                    \
    } while (0)
