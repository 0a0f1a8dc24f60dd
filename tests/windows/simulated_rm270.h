#pragma once

// Plugs a factory-fresh RM270 named `name` into the simulator directory, for the Windows test
// programs that exchange with a virtual pedometer; a failure is printed under the check.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sim/pedometer.h"
#include "sim/simulator_directory.h"
#include "tests/windows/check.h"

inline bool PlugRm270(const sim::SimulatorDirectory& bus, const char* name) {
    std::string error;
    const bool plugged = bus.Update(
        name, [](sim::DeviceState&, std::vector<std::string>&) { return true; }, error,
        sim::MakeDevice(sim::Model::RM270, 1));
    if (!plugged) {
        std::printf("     %s\n", error.c_str());
    }
    return plugged;
}

// The simulator directory RMDLL_SIMULATOR names, with a factory-fresh RM270 "pod1" plugged in,
// both checked; nothing when the variable is not set, and the program then only finishes.
inline std::optional<sim::SimulatorDirectory> BusWithRm270() {
    const char* directory = std::getenv("RMDLL_SIMULATOR");
    CHECK(directory != nullptr, "RMDLL_SIMULATOR names the simulator directory");
    if (directory == nullptr) {
        return std::nullopt;
    }
    sim::SimulatorDirectory bus(directory);
    CHECK(PlugRm270(bus, "pod1"), "a virtual RM270 is plugged");
    return bus;
}
