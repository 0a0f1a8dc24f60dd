#pragma once

// The one interface behind DeviceNotices: each source in a file of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/device_notices.h"

namespace platform {

class DeviceNotices::Backend {
  public:
    using Notify = std::function<void(std::uint32_t EventCode, std::string InterfacePath)>;
    using Report = std::function<void(std::string Text)>;
    virtual ~Backend() = default;
    // Readable while notices are pending.
    virtual int Descriptor() const = 0;
    // Reads all that is pending without blocking; false once the source has stopped for good.
    virtual bool ReadPending() = 0;
};

// Each gives the running source, or nullptr with the reason in `error`.
std::unique_ptr<DeviceNotices::Backend> StartUdevNotices(DeviceNotices::Backend::Notify notify,
                                                         DeviceNotices::Backend::Report report,
                                                         std::string& error);
std::unique_ptr<DeviceNotices::Backend> StartKernelNotices(const std::filesystem::path& sysfsRoot,
                                                           DeviceNotices::Backend::Notify notify,
                                                           DeviceNotices::Backend::Report report,
                                                           std::string& error);

// The simulated bus's source lives with the simulator (sim/device_notices_simulator.h), above
// this layer: a front end installs it, and without it the simulator source cannot start.
using SimulatorNoticesStart = std::unique_ptr<DeviceNotices::Backend> (*)(
    const std::filesystem::path& folder, DeviceNotices::Backend::Notify notify,
    DeviceNotices::Backend::Report report, std::string& error);
// Returns the one installed before (nullptr at first).
SimulatorNoticesStart InstallSimulatorNotices(SimulatorNoticesStart start);

}  // namespace platform
