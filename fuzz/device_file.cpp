// A podsim device file may have been edited by hand or cut short. What reads as valid must
// write back to a text that reads as the same device.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/device_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto device = sim::FromDeviceFileText(text, error);
    if (!device)
        return 0;
    (void)sim::ShowText(*device);
    const std::string written = sim::ToDeviceFileText(*device);
    const auto again = sim::FromDeviceFileText(written, error);
    if (!again || sim::ToDeviceFileText(*again) != written) {
        std::fprintf(stderr, "device_file: a valid device does not survive a write (%s)\n%s\n",
                     error.c_str(), written.c_str());
        std::abort();
    }
    return 0;
}
