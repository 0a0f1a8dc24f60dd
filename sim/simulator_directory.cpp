#include "sim/simulator_directory.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "sim/device_file.h"
#include "sim/file_io.h"
#include "sim/file_lock.h"

namespace sim {

namespace {

constexpr const char* kDeviceExtension = ".dev";
constexpr std::size_t kFileBlock = 1024;

// Spaces after the JSON text up to `length`, the last byte a newline.
void PadTo(std::string& text, std::size_t length) {
    if (text.size() >= length)
        return;
    text.append(length - text.size(), ' ');
    text.back() = '\n';
}

std::uint64_t FirstGeneration() {
    std::random_device random;
    // 48 bits: still exact for a reader that takes JSON numbers as doubles.
    return ((static_cast<std::uint64_t>(random()) << 16) ^ random()) & ((1ull << 48) - 1);
}

// A device or trace file that must be there.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    platform::FileContents contents;
    const std::error_code ec = platform::ReadWholeFile(path, contents);
    if (ec || !contents.Exists) {
        error = "cannot read " + path.string() + ": " +
                (ec ? ec.message() : std::string("no such file"));
        return false;
    }
    text = std::move(contents.Text);
    return true;
}

}  // namespace

SimulatorDirectory::SimulatorDirectory(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

bool SimulatorDirectory::IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::filesystem::path SimulatorDirectory::PathFor(std::string_view name,
                                                  const char* extension) const {
    return directory_ / (std::string(name) + extension);
}

std::filesystem::path SimulatorDirectory::DevicePath(std::string_view name) const {
    return PathFor(name, kDeviceExtension);
}

bool SimulatorDirectory::DeviceNames(std::vector<std::string>& names, std::string& error) const {
    std::vector<std::string> files;
    if (const std::error_code ec = ListFolder(directory_, files)) {
        names.clear();
        error = "cannot read the simulator directory " + directory_.string() + ": " + ec.message();
        return false;
    }
    names.clear();
    const std::string_view extension = kDeviceExtension;
    for (std::string& file : files) {
        if (file.size() <= extension.size() || !file.ends_with(extension))
            continue;
        file.resize(file.size() - extension.size());
        if (IsValidName(file))
            names.push_back(std::move(file));
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::optional<DeviceState> SimulatorDirectory::Load(std::string_view name,
                                                    std::string& error) const {
    if (!IsValidName(name)) {
        error = "not a device name: \"" + std::string(name) + "\"";
        return std::nullopt;
    }
    auto lock = LockDevice(name, FileLock::Mode::Shared, error);
    if (!lock)
        return std::nullopt;
    FileShape shape;
    return Read(name, shape, error);
}

std::optional<FileLock> SimulatorDirectory::LockDevice(std::string_view name, FileLock::Mode mode,
                                                       std::string& error) const {
    bool missing = false;
    auto lock = FileLock::AcquireExisting(PathFor(name, ".lock"), error, mode, missing);
    if (lock || !missing)
        return lock;
    // No lock file: a missing device leaves no litter, and a device file made without its lock
    // file gets one.
    std::error_code ec;
    if (!std::filesystem::exists(DevicePath(name), ec)) {
        error = "no device \"" + std::string(name) + "\" in " + directory_.string();
        return std::nullopt;
    }
    return FileLock::Acquire(PathFor(name, ".lock"), error, mode);
}

std::optional<DeviceState> SimulatorDirectory::Read(std::string_view name, FileShape& shape,
                                                    std::string& error) const {
    std::filesystem::path path = DevicePath(name);
    std::string text;
    bool exists = false;
    if (const std::error_code ec = ReadDeviceFile(path, text, exists); ec || !exists) {
        error = ec ? "cannot read " + path.string() + ": " + ec.message()
                   : "no device \"" + std::string(name) + "\" in " + directory_.string();
        Forget(name);
        return std::nullopt;
    }
    shape.length = text.size();
    const std::optional<std::uint64_t> generation = DeviceFileGeneration(text);
    if (generation) {
        std::lock_guard<std::mutex> guard(memory_->mutex);
        auto known = memory_->devices.find(name);
        if (known != memory_->devices.end() && known->second.generation == *generation) {
            shape.generation = *generation;
            return known->second.device;
        }
    }
    std::string reason;
    auto device = FromDeviceFileText(text, reason, &shape.generation);
    if (!device) {
        error = path.string() + ": " + reason;
        Forget(name);
        return std::nullopt;
    }
    // A file without the counter in its first line (an older or hand-made one) is parsed at
    // every read until this directory writes it.
    if (generation)
        Remember(name, shape.generation, *device);
    else
        Forget(name);
    return device;
}

void SimulatorDirectory::Remember(std::string_view name, std::uint64_t generation,
                                  const DeviceState& device) const {
    std::lock_guard<std::mutex> guard(memory_->mutex);
    auto known = memory_->devices.find(name);
    if (known == memory_->devices.end())
        memory_->devices.emplace(std::string(name), Known{generation, device});
    else
        known->second = Known{generation, device};
}

void SimulatorDirectory::Forget(std::string_view name) const {
    std::lock_guard<std::mutex> guard(memory_->mutex);
    auto known = memory_->devices.find(name);
    if (known != memory_->devices.end())
        memory_->devices.erase(known);
}

bool SimulatorDirectory::Save(std::string_view name, const DeviceState& device,
                              const FileShape& shape, bool replace, bool lasting,
                              std::string& error) const {
    std::filesystem::path path = DevicePath(name);
    // A new file (no length read) starts at a random count, so that a reader that remembers a
    // deleted device of the same name cannot take the new one for it.
    const std::uint64_t generation = shape.length > 0 ? shape.generation + 1 : FirstGeneration();
    std::string text = ToDeviceFileText(device, generation);
    if (!replace && text.size() <= shape.length) {
        PadTo(text, shape.length);
        if (const std::error_code ec = OverwriteFile(path, text, lasting)) {
            Forget(name);
            error = "cannot write " + path.string() + ": " + ec.message();
            return false;
        }
    } else {
        // Room to grow, so that the next writes go over this one.
        PadTo(text, (text.size() / kFileBlock + 2) * kFileBlock);
        // Readers (the library, podsim, a watching window) see the old state or the new one.
        if (const std::error_code ec = platform::ReplaceFileAtomically(path, text, 0644)) {
            Forget(name);
            error = "cannot replace " + path.string() + ": " + ec.message();
            return false;
        }
    }
    Remember(name, generation, device);
    return true;
}

bool SimulatorDirectory::AppendTrace(std::string_view name, const std::vector<std::string>& lines,
                                     std::string& error) const {
    if (lines.empty())
        return true;
    std::filesystem::path path = PathFor(name, ".trace");
    // One write of plain bytes: a stream opened for every report cost more than the report.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    if (const std::error_code ec = platform::AppendToFile(path, text, 0666)) {
        error = "cannot write " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool SimulatorDirectory::Update(std::string_view name, const Change& change, std::string& error,
                                const std::optional<DeviceState>& fresh) const {
    if (!IsValidName(name)) {
        error = "not a device name: \"" + std::string(name) + "\"";
        return false;
    }
    std::error_code ec;
    auto lock = fresh ? FileLock::Acquire(PathFor(name, ".lock"), error)
                      : LockDevice(name, FileLock::Mode::Exclusive, error);
    if (!lock)
        return false;
    std::optional<DeviceState> device;
    FileShape shape;
    const bool isNew = fresh && !std::filesystem::exists(DevicePath(name), ec);
    if (isNew) {
        device = fresh;
    } else {
        device = Read(name, shape, error);
        if (!device)
            return false;
    }
    const DeviceState before = *device;
    std::vector<std::string> trace;
    if (!change(*device, trace))
        return true;
    // Most reports (a read header, a feature read) leave the device as it was.
    if (!isNew && *device == before)
        return AppendTrace(name, trace, error);
    // A change that shows on the bus is a new file in the folder, which a watch on the folder
    // sees (device notices); an in-place write would pass it unseen.
    const bool showsOnBus = isNew || device->plugged != before.plugged ||
                            device->plugGeneration != before.plugGeneration ||
                            device->knobs.commandInterface != before.knobs.commandInterface;
    // The exchange in flight is what a real pedometer holds in RAM and loses with its power, so
    // a change of it alone is written for every reader but does not wait for the disk; a change
    // of what the device keeps (flags, serial, knobs, ...) does.
    DeviceState kept = before;
    kept.exchange = device->exchange;
    const bool lasting = !(kept == *device);
    if (!Save(name, *device, shape, showsOnBus, lasting, error))
        return false;
    return AppendTrace(name, trace, error);
}

bool SimulatorDirectory::ReadTrace(std::string_view name, std::vector<std::string>& lines,
                                   std::string& error) const {
    if (!Load(name, error))
        return false;
    lines.clear();
    std::filesystem::path path = PathFor(name, ".trace");
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;  // the device has seen nothing yet
    std::string text;
    if (!ReadWholeFile(path, text, error))
        return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return true;
}

bool SimulatorDirectory::ClearTrace(std::string_view name, std::string& error) const {
    if (!Load(name, error))
        return false;
    auto lock = FileLock::Acquire(PathFor(name, ".lock"), error);
    if (!lock)
        return false;
    // Emptied in place rather than removed: the next report would make the file anew, and a new
    // file in the folder costs every exchange after a clear more than the report itself.
    std::error_code ec;
    std::filesystem::resize_file(PathFor(name, ".trace"), 0, ec);
    if (ec == std::errc::no_such_file_or_directory)
        return true;  // nothing traced yet
    if (ec) {
        error = "cannot clear the trace of " + std::string(name) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace sim
