#pragma once

// The device notices of the simulated bus, for platform's DeviceNotices: a front end that offers
// the simulator installs it once with platform::InstallSimulatorNotices(StartSimulatorNotices).

#include <filesystem>
#include <memory>
#include <string>

#include "platform/device_notices_backend.h"

namespace platform {

// The running watch on `folder`, or nullptr with the reason in `error`.
std::unique_ptr<DeviceNotices::Backend> StartSimulatorNotices(const std::filesystem::path& folder,
                                                              DeviceNotices::Backend::Notify notify,
                                                              DeviceNotices::Backend::Report report,
                                                              std::string& error);

}  // namespace platform
