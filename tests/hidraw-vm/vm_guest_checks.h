#pragma once

// What the programs run inside the qemu guest share: checks that print each failure and are
// counted into one closing line, and the uhid pedometers they start.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vm_guest {

inline int passed = 0;
inline int failed = 0;

// "N passed, M failed", which run-vm-test.sh looks for; the exit status.
inline int Finish() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed != 0;
}

using Pedometer = std::unique_ptr<testing_support::BackgroundChild>;

// Reads the pedometer's output until it has printed `line`; false after 20 s or at its end.
inline bool WaitForLine(testing_support::BackgroundChild& pedometer, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const std::optional<std::string> next = pedometer.NextLine(left);
        if (!next)
            return false;
        if (*next == line)
            return true;
    }
}

// Starts a pedometer (podsim uhid ...) and waits until its devices are there; null when that
// failed.
inline Pedometer StartPedometer(const char* program, const std::vector<std::string>& arguments) {
    testing_support::Command command{.program = program, .arguments = {"uhid"}};
    for (const std::string& argument : arguments)
        command.arguments.push_back(argument);
    auto pedometer = std::make_unique<testing_support::BackgroundChild>(command);
    if (!WaitForLine(*pedometer, "ready")) {
        std::printf("podsim did not get ready: %s\n",
                    pedometer->Wait(std::chrono::seconds(0)).err.c_str());
        return nullptr;
    }
    return pedometer;
}

}  // namespace vm_guest

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (condition) {                                                    \
            ++vm_guest::passed;                                             \
        } else {                                                            \
            ++vm_guest::failed;                                             \
            std::printf("FAIL %s:%d %s\n", __FILE__, __LINE__, #condition); \
        }                                                                   \
    } while (0)
