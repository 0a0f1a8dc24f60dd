#include "sim/simulator_directory.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "sim/device_file.h"
#include "sim/file_lock.h"

namespace sim {

namespace {

constexpr const char* kDeviceExtension = ".dev";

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
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(directory_, ec);
    if (ec) {
        error = "cannot read the simulator directory " + directory_.string() + ": " + ec.message();
        return false;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        std::string stem = path.stem().string();
        if (path.extension() == kDeviceExtension && IsValidName(stem))
            names.push_back(stem);
    }
    if (ec) {
        error = "cannot read the simulator directory " + directory_.string() + ": " + ec.message();
        return false;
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
    std::filesystem::path path = DevicePath(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "no device \"" + std::string(name) + "\" in " + directory_.string();
        return std::nullopt;
    }
    std::string text;
    if (!ReadWholeFile(path, text, error))
        return std::nullopt;
    std::string reason;
    auto device = FromDeviceFileText(text, reason);
    if (!device)
        error = path.string() + ": " + reason;
    return device;
}

bool SimulatorDirectory::Save(std::string_view name, const DeviceState& device,
                              std::string& error) const {
    std::filesystem::path path = DevicePath(name);
    // Readers (the library, podsim, a watching window) see the old state or the new one.
    if (const std::error_code ec =
            platform::ReplaceFileAtomically(path, ToDeviceFileText(device), 0644)) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool SimulatorDirectory::AppendTrace(std::string_view name, const std::vector<std::string>& lines,
                                     std::string& error) const {
    if (lines.empty())
        return true;
    std::filesystem::path path = PathFor(name, ".trace");
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (const std::string& line : lines)
        out << line << '\n';
    out.flush();
    if (!out) {
        error = "cannot write " + path.string();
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
    if (!fresh && !std::filesystem::exists(DevicePath(name), ec)) {
        error = "no device \"" + std::string(name) + "\" in " + directory_.string();
        return false;  // before locking, so that asking for a missing device leaves no litter
    }
    auto lock = FileLock::Acquire(PathFor(name, ".lock"), error);
    if (!lock)
        return false;
    std::optional<DeviceState> device;
    if (fresh && !std::filesystem::exists(DevicePath(name), ec)) {
        device = fresh;
    } else {
        device = Load(name, error);
        if (!device)
            return false;
    }
    std::vector<std::string> trace;
    if (!change(*device, trace))
        return true;
    return Save(name, *device, error) && AppendTrace(name, trace, error);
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
    std::error_code ec;
    std::filesystem::remove(PathFor(name, ".trace"), ec);
    if (ec) {
        error = "cannot clear the trace of " + std::string(name) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace sim
