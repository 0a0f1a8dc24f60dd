#pragma once

// Plugs a factory-fresh RM270 named `name` into the simulator directory, for the Windows test
// programs that exchange with a virtual pedometer; a failure is printed under the check.

#include <cstdio>
#include <string>
#include <vector>

#include "sim/pedometer.h"
#include "sim/simulator_directory.h"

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
