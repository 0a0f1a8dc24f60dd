#pragma once

// A simulator directory: one device file "<NAME>.dev" per virtual pedometer, its lock file
// "<NAME>.lock" and its trace "<NAME>.trace". Every change is a locked read-change-write, and the
// device file is replaced atomically (written beside it, then renamed over it), so a reader
// never sees half a file and a failed change leaves the old one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pedometer.h"

namespace sim {

class SimulatorDirectory {
  public:
    explicit SimulatorDirectory(std::filesystem::path directory);

    // Letters, digits, "_" and "-": names become file names and interface paths.
    static bool IsValidName(std::string_view name);

    const std::filesystem::path& Directory() const { return directory_; }
    std::filesystem::path DevicePath(std::string_view name) const;

    // Names of the device files present, sorted; false with a reason when the directory cannot
    // be read.
    bool DeviceNames(std::vector<std::string>& names, std::string& error) const;

    // The device as its file holds it now.
    std::optional<DeviceState> Load(std::string_view name, std::string& error) const;

    // Under the device's lock: loads it (or starts from `fresh` when it has no file yet and
    // `fresh` is given), lets `change` alter it and add trace lines, and when `change` returns
    // true writes the device file and appends the trace. False with a reason when the device is
    // missing or a file cannot be read or written; `change` returning false is no error.
    using Change = std::function<bool(DeviceState&, std::vector<std::string>& trace)>;
    bool Update(std::string_view name, const Change& change, std::string& error,
                const std::optional<DeviceState>& fresh = std::nullopt) const;

    bool ReadTrace(std::string_view name, std::vector<std::string>& lines,
                   std::string& error) const;
    bool ClearTrace(std::string_view name, std::string& error) const;

  private:
    std::filesystem::path PathFor(std::string_view name, const char* extension) const;
    bool Save(std::string_view name, const DeviceState& device, std::string& error) const;
    bool AppendTrace(std::string_view name, const std::vector<std::string>& lines,
                     std::string& error) const;

    std::filesystem::path directory_;
};

}  // namespace sim
