// The HID report descriptor parser: descriptors come from whatever device is on the bus.

#include <cstddef>
#include <cstdint>
#include <span>

#include "rmdll/hid/descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)rmdll::hid::ParseReportDescriptor(std::span<const std::uint8_t>(data, size));
    return 0;
}
