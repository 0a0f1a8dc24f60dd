#pragma once

// A small pure parser of HID report descriptors: what the Linux backends need to answer with
// the same capabilities Windows computes (usage page and usage of each top-level collection,
// report byte lengths including the report-ID byte).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rmdll/hid/backend.h"

namespace rmdll::hid {

// The capabilities of every top-level collection, in descriptor order: each is an interface of
// its own, as on Windows. std::nullopt for a malformed descriptor (truncated item, unbalanced
// collections, no collection, report sizes that overflow, a report ID of 0 or above 255).
std::optional<std::vector<Capabilities>> ParseTopLevelCollections(
    std::span<const std::uint8_t> descriptor);

// The capabilities of the first top-level collection; std::nullopt where the above gives none.
std::optional<Capabilities> ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace rmdll::hid
