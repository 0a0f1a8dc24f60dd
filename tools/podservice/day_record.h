#pragma once

// The virtual pedometer's day records, as the upload carries them: Base64 of the standard
// alphabet without "=" fill, 384 bytes for the RM270 and 24 for the KT410.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace podservice {

// Record length in bytes of a model name ("RM270", "KT410"); nullopt for another name.
std::optional<std::size_t> RecordLength(std::string_view model);

// Strict decoding: the standard alphabet, no "=" fill, no blanks, no stray bits.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

struct DaySummary {
    bool readable = false;  // false: not a layout this service knows
    std::uint32_t steps = 0;
    std::uint32_t distanceMetres = 0;
    double energyKcal = 0;
    std::optional<int> activeMinutes;  // the RM270 counts them, the KT410 does not
};

DaySummary SummariseDay(std::string_view model, std::span<const std::uint8_t> record);

}  // namespace podservice
