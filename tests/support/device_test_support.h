#pragma once

// Helpers shared by the device tests: running podctl, reading a virtual pedometer's trace as
// the command blocks it received, and reading the log without its timestamps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace device_testing {

using ProgramResult = testing_support::ChildResult;

#ifndef _WIN32
// The podctl program with `arguments` (Words of a command line), `input` its standard input.
ProgramResult RunPodctl(const std::string& arguments, const std::string& input = "",
                        const std::string& program = PODCTL_PROGRAM);
#endif

std::vector<std::string> Lines(const std::string& text);

// The command blocks a device received, from its trace: the bytes announced by each
// "write" block header, gathered from the data reports that follow it (report IDs dropped),
// as "0C 05 01".
std::vector<std::string> CommandBlocks(const std::vector<std::string>& trace);

// The reply bytes of each feature read in a trace, report ID dropped.
std::vector<std::vector<std::uint8_t>> FeatureReplies(const std::vector<std::string>& trace);

// The log's lines with "timestamp | " removed: "DEBUG | message".
std::vector<std::string> LogLines(const std::filesystem::path& file);

// A scratch simulator directory that RMDLL_SIMULATOR names while the object lives (what it
// named before is put back), with podsim to plug and trace its devices: on Linux the build's,
// in a Windows test program the host's (POD_PODSIM). A read of the wrong length in a trace
// (taken, or left at the end) fails the test.
class SimulatorBus {
  public:
    SimulatorBus();
    ~SimulatorBus();
    SimulatorBus(const SimulatorBus&) = delete;
    SimulatorBus& operator=(const SimulatorBus&) = delete;

    std::filesystem::path Directory() const { return dir_.Path(); }
    // Runs podsim on this directory (Words of a command line); a failure fails the test.
    std::string Podsim(const std::string& arguments) const;
    // What the device received since the last call, as command blocks.
    std::vector<std::string> TakeCommands(const std::string& name) const;
    // The raw trace since the last call.
    std::vector<std::string> TakeTrace(const std::string& name) const;

  private:
    testing_support::TempFolder dir_;
    std::optional<std::string> before_;
};

}  // namespace device_testing
