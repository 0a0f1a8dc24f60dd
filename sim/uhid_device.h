#pragma once

// The virtual pedometer as real kernel HID devices: two /dev/uhid devices (data and command
// interface) whose output and feature reports the model answers, so that hidraw and everything
// above it see the same device a USB cable would bring. Linux only.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/pedometer.h"

namespace sim {

struct UhidOptions {
    std::string name;  // the device's name; its file in `directory`
    // The simulator directory that holds the device file. Without one the device lives in
    // memory only and starts factory-fresh.
    std::optional<std::filesystem::path> directory;
    std::optional<Model> model;  // needed for a fresh device; must match an existing file
    std::optional<std::uint32_t> seed;
    std::vector<std::pair<std::string, std::string>> settings;  // KEY=VALUE, applied at start
    std::filesystem::path uhidPath = "/dev/uhid";
};

// Arguments after "uhid": NAME --model RM270|KT410 [--dir DIR] [--seed N] [--serial TEXT]
// [--flags BITS] [--day-number N] [KEY=VALUE...]. std::nullopt with a reason in `error`.
std::optional<UhidOptions> ParseUhidArguments(const std::vector<std::string>& arguments,
                                              std::string& error);

// Creates the devices, prints "ready" to `out` once both hidraw nodes exist, answers reports
// until SIGINT or SIGTERM, then destroys the devices. Returns 0 after a signal, 1 when the
// devices could not be made or the device file failed, 2 for options that are wrong.
int RunUhidPedometer(const UhidOptions& options, std::ostream& out, std::ostream& err);

}  // namespace sim
