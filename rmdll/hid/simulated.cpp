// The simulated bus: the virtual pedometers of a simulator directory are the only HID devices.
// Each plugged device shows its two interfaces as "<dir>/<NAME>.dev#data" and
// "<dir>/<NAME>.dev#command". Every report is one locked read-change-write of the device file,
// so podsim in another process sees and steers the same device; the directory object remembers
// the devices it read, so an unchanged file is read but not parsed again.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rmdll/hid/backend.h"
#include "rmdll/hid/descriptor.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"

namespace rmdll::hid {

namespace {

constexpr std::string_view kDataSuffix = "#data";
constexpr std::string_view kCommandSuffix = "#command";

struct ParsedPath {
    std::string name;
    sim::InterfaceKind kind;
};

std::string InterfacePath(const sim::SimulatorDirectory& bus, const std::string& name,
                          std::string_view suffix) {
    return bus.DevicePath(name).string() + std::string(suffix);
}

class SimulatedInterface : public Interface {
  public:
    SimulatedInterface(const sim::SimulatorDirectory& bus, std::string name,
                       sim::InterfaceKind kind, std::uint32_t generation,
                       const Attributes& attributes, const Capabilities& capabilities)
        : bus_(bus),
          name_(std::move(name)),
          kind_(kind),
          generation_(generation),
          attributes_(attributes),
          capabilities_(capabilities) {}

    // What the device showed when the handle was opened: discovery asks for both right after
    // opening, and a look at the device file for each would cost a locked read. Every report
    // looks, so a handle that outlived its device still fails where it matters.
    bool GetAttributes(Attributes& attributes) override {
        attributes = attributes_;
        return true;
    }

    bool GetCapabilities(Capabilities& capabilities) override {
        capabilities = capabilities_;
        return true;
    }

    bool WriteOutputReport(const std::uint8_t* report, std::size_t length) override {
        if (report == nullptr && length > 0)
            return false;
        std::span<const std::uint8_t> bytes(report, length);
        return Step([&](sim::DeviceState& device, std::vector<std::string>& trace) {
            return sim::HandleOutputReport(device, kind_, bytes, trace);
        });
    }

    bool GetFeatureReport(std::uint8_t* buffer, std::size_t length) override {
        if (buffer == nullptr)
            return false;
        std::span<std::uint8_t> bytes(buffer, length);
        return Step([&](sim::DeviceState& device, std::vector<std::string>& trace) {
            return sim::HandleFeatureRequest(device, kind_, bytes, trace);
        });
    }

  private:
    // A handle outlives its device: once the device left (or came back as a new plug-in),
    // every call on it fails, as on a real bus.
    bool Connected(const sim::DeviceState& device) const {
        return device.plugged && device.plugGeneration == generation_;
    }

    template <typename Handle>
    bool Step(const Handle& handle) {
        bool taken = false;
        std::string error;
        bool stored = bus_.Update(
            name_,
            [&](sim::DeviceState& device, std::vector<std::string>& trace) {
                taken = Connected(device) && handle(device, trace);
                return taken;
            },
            error);
        // A device file that cannot be read or written is a device that does not answer.
        return stored && taken;
    }

    sim::SimulatorDirectory bus_;
    std::string name_;
    sim::InterfaceKind kind_;
    std::uint32_t generation_;
    Attributes attributes_;
    Capabilities capabilities_;
};

class SimulatedBackend : public Backend {
  public:
    explicit SimulatedBackend(const std::string& directory) : bus_(directory) {}

    std::vector<std::string> EnumerateInterfaces() override {
        std::vector<std::string> names;
        std::vector<std::string> paths;
        std::string error;
        enumerated_.clear();
        if (!bus_.DeviceNames(names, error))
            return paths;  // no directory: an empty bus
        for (const std::string& name : names) {
            auto device = bus_.Load(name, error);
            // A damaged device file is a device that does not enumerate; podsim show names
            // the damage.
            if (!device || !device->plugged)
                continue;
            enumerated_.insert_or_assign(name, *device);
            paths.push_back(InterfacePath(bus_, name, kDataSuffix));
            if (device->knobs.commandInterface) {
                paths.push_back(InterfacePath(bus_, name, kCommandSuffix));
            }
        }
        return paths;
    }

    std::unique_ptr<Interface> Open(const std::string& path) override {
        auto parsed = Parse(path);
        if (!parsed)
            return nullptr;
        // Discovery opens what it has just enumerated, so the device as the enumeration read it
        // stands in for a second read of its file. One that left in between fails its first
        // report, as a device unplugged right after it was opened does.
        std::optional<sim::DeviceState> device;
        if (auto seen = enumerated_.find(parsed->name); seen != enumerated_.end()) {
            device = seen->second;
        } else {
            std::string error;
            device = bus_.Load(parsed->name, error);
        }
        if (!device || !device->plugged || device->knobs.refuseOpen)
            return nullptr;
        if (parsed->kind == sim::InterfaceKind::Command && !device->knobs.commandInterface) {
            return nullptr;
        }
        auto capabilities = ParseReportDescriptor(sim::ReportDescriptor(*device, parsed->kind));
        if (!capabilities)
            return nullptr;
        Attributes attributes{sim::VendorId(device->model), sim::ProductId(device->model),
                              sim::kVersionNumber};
        return std::make_unique<SimulatedInterface>(
            bus_, parsed->name, parsed->kind, device->plugGeneration, attributes, *capabilities);
    }

  private:
    // Only paths of this bus's form are accepted: "<dir>/<NAME>.dev" and a suffix.
    std::optional<ParsedPath> Parse(const std::string& path) const {
        for (auto [suffix, kind] : {std::pair{kDataSuffix, sim::InterfaceKind::Data},
                                    std::pair{kCommandSuffix, sim::InterfaceKind::Command}}) {
            if (!path.ends_with(suffix))
                continue;
            std::string name =
                std::filesystem::path(path.substr(0, path.size() - suffix.size())).stem().string();
            if (sim::SimulatorDirectory::IsValidName(name) &&
                path == InterfacePath(bus_, name, suffix)) {
                return ParsedPath{name, kind};
            }
        }
        return std::nullopt;
    }

    sim::SimulatorDirectory bus_;
    std::map<std::string, sim::DeviceState> enumerated_;  // by the last EnumerateInterfaces
};

}  // namespace

std::unique_ptr<Backend> CreateSimulatedBackend(const std::string& directory) {
    return std::make_unique<SimulatedBackend>(directory);
}

}  // namespace rmdll::hid
