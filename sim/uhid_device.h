#pragma once

// The virtual pedometer as real kernel HID devices: two /dev/uhid devices (data and command
// interface), or one carrying both collections, whose output and feature reports the model
// answers, so that hidraw and everything above it see the same device a USB cable would bring.
// Linux only.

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
    std::filesystem::path uhidPath = "/dev/uhid";               // another path only for tests
    // Both collections on one kernel device, as behind one USB interface: one hidraw node,
    // reports told apart by ID (1 data, 2 command).
    bool oneNode = false;
};

// Why a run ended with a failure: one line for the user.
struct UhidFailure {
    bool badOptions = false;  // the options do not fit the device; nothing was touched then
    std::string message;
};

// Creates the devices, prints "ready" to `out` once both hidraw nodes exist, answers reports
// until SIGINT or SIGTERM, then destroys the devices; warnings while it runs go to `err`.
// std::nullopt after a signal. A failure leaves neither a kernel device nor a device file that
// says plugged: uhid is opened before anything is written, and a device file is only created or
// plugged in once the kernel devices exist.
std::optional<UhidFailure> RunUhidPedometer(const UhidOptions& options, std::ostream& out,
                                            std::ostream& err);

}  // namespace sim
