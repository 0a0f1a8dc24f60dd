#pragma once

// Helpers shared by the device tests: running a program, reading a virtual pedometer's trace
// as the command blocks it received, and reading the log without its timestamps.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace device_testing {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs `command` through the shell, capturing standard output and error apart.
ProgramResult Run(const std::string& command);

// `text` as single-quoted shell word.
std::string Quoted(const std::string& text);

std::vector<std::string> Lines(const std::string& text);

// The command blocks a device received, from its trace: the bytes announced by each
// "write" block header, gathered from the data reports that follow it (report IDs dropped),
// as "0C 05 01".
std::vector<std::string> CommandBlocks(const std::vector<std::string>& trace);

// The reply bytes of each feature read in a trace, report ID dropped.
std::vector<std::vector<std::uint8_t>> FeatureReplies(const std::vector<std::string>& trace);

// The log's lines with "timestamp | " removed: "DEBUG | message".
std::vector<std::string> LogLines(const std::filesystem::path& file);

// A scratch simulator directory that RMDLL_SIMULATOR names while the object lives, with
// podsim to plug and trace its devices.
class SimulatorBus {
  public:
    SimulatorBus();
    ~SimulatorBus();
    SimulatorBus(const SimulatorBus&) = delete;
    SimulatorBus& operator=(const SimulatorBus&) = delete;

    const std::filesystem::path& Directory() const { return dir_; }
    // Runs podsim on this directory; a failure fails the test.
    std::string Podsim(const std::string& arguments) const;
    // What the device received since the last call, as command blocks.
    std::vector<std::string> TakeCommands(const std::string& name) const;
    // The raw trace since the last call.
    std::vector<std::string> TakeTrace(const std::string& name) const;

  private:
    std::filesystem::path dir_;
};

}  // namespace device_testing
