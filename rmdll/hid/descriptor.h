#pragma once

// A small pure parser of HID report descriptors: what the Linux backends need to answer with
// the same capabilities Windows computes (usage page and usage of the top-level collection,
// report byte lengths including the report-ID byte).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "rmdll/hid/backend.h"

namespace rmdll::hid {

// The capabilities of the first top-level collection; std::nullopt for a malformed descriptor
// (truncated item, unbalanced collections, no application collection, report sizes that
// overflow).
std::optional<Capabilities> ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace rmdll::hid
