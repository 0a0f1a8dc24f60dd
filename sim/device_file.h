#pragma once

// The device file: one virtual pedometer's whole memory as JSON text, and the named settings
// through which podsim changes knobs and state.

#include <optional>
#include <string>
#include <string_view>

#include "sim/pedometer.h"

namespace sim {

std::string ToDeviceFileText(const DeviceState& device);
// std::nullopt with a reason in `error` for a file that is not a valid device file.
std::optional<DeviceState> FromDeviceFileText(std::string_view text, std::string& error);

// What podsim show prints: model, serial, flags (days 1 to 14), day_number, plugged, knobs.
std::string ShowText(const DeviceState& device);

// One KEY=VALUE of podsim set (and of plug's options): false with a reason for an unknown key
// or a value of the wrong form; the device is then unchanged.
bool ApplySetting(DeviceState& device, std::string_view key, std::string_view value,
                  std::string& error);

// The help text's list of the keys ApplySetting knows.
std::string SettingsHelp();

}  // namespace sim
