#pragma once

// A simulator directory: one device file "<NAME>.dev" per virtual pedometer, its lock file
// "<NAME>.lock" and its trace "<NAME>.trace". Every change is a locked read-change-write that
// every other reader sees once it returns, and every read holds the lock too; a change of what
// the device keeps is on the disk by then, one of the exchange in flight alone in the system's
// cache. A new device file, or one that outgrows its length, is replaced atomically (written
// beside it, then renamed over it); otherwise the new text, padded to the file's length, is
// written over the old one, which costs one data flush at most in place of two journal commits.
//
// The file's generation counts its writes. An object remembers the devices it read or wrote
// (its copies share that memory) and parses a file again only when its generation changed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/file_lock.h"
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
    struct Known {
        std::uint64_t generation = 0;
        DeviceState device;
    };
    struct Memory {
        std::mutex mutex;
        std::map<std::string, Known, std::less<>> devices;
    };
    // The device file as read under the lock: its text's length and generation.
    struct FileShape {
        std::size_t length = 0;
        std::uint64_t generation = 0;
    };

    std::filesystem::path PathFor(std::string_view name, const char* extension) const;
    // The device's lock; "no device" when neither its lock file nor its device file is there.
    std::optional<FileLock> LockDevice(std::string_view name, FileLock::Mode mode,
                                       std::string& error) const;
    // Under the lock: the device in the file, parsed only when the memory does not hold it.
    std::optional<DeviceState> Read(std::string_view name, FileShape& shape,
                                    std::string& error) const;
    // Written over the old text unless `replace` or the text outgrew the file, and then flushed
    // to the disk when `lasting`; a replacement always is. `shape` is the file as read, of
    // length 0 for a new one.
    bool Save(std::string_view name, const DeviceState& device, const FileShape& shape,
              bool replace, bool lasting, std::string& error) const;
    bool AppendTrace(std::string_view name, const std::vector<std::string>& lines,
                     std::string& error) const;
    void Remember(std::string_view name, std::uint64_t generation, const DeviceState& device) const;
    void Forget(std::string_view name) const;

    std::filesystem::path directory_;
    std::shared_ptr<Memory> memory_ = std::make_shared<Memory>();
};

}  // namespace sim
