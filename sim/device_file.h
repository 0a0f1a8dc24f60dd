#pragma once

// The device file: one virtual pedometer's whole memory as JSON text, and the named settings
// through which podsim changes knobs and state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/pedometer.h"

namespace sim {

// `generation` counts the writes of the file, so that a reader that holds the device from an
// earlier read sees from the file's first line whether it changed since (time stamps repeat
// within one tick of the file system's clock).
std::string ToDeviceFileText(const DeviceState& device, std::uint64_t generation = 0);
// std::nullopt with a reason in `error` for a file that is not a valid device file. A file
// written before the counter existed reads as generation 0. Spaces after the text are allowed:
// the file is written over itself and padded to its length.
std::optional<DeviceState> FromDeviceFileText(std::string_view text, std::string& error,
                                              std::uint64_t* generation = nullptr);

// The generation from the start of a text that ToDeviceFileText wrote, without reading the
// rest; std::nullopt when the text does not start as it writes it (an older or hand-made file,
// which the reader must then parse whole).
std::optional<std::uint64_t> DeviceFileGeneration(std::string_view text);

// What podsim show prints: model, serial, flags (days 1 to 14), day_number, plugged, knobs.
std::string ShowText(const DeviceState& device);

// One KEY=VALUE of podsim set (and of plug's options): false with a reason for an unknown key
// or a value of the wrong form; the device is then unchanged.
bool ApplySetting(DeviceState& device, std::string_view key, std::string_view value,
                  std::string& error);

// The help text's list of the keys ApplySetting knows.
std::string SettingsHelp();

}  // namespace sim
