// A podsim device file may have been edited by hand or cut short. What reads as valid must
// write back to a text that reads as the same device and generation.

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
    std::uint64_t generation = 0;
    const auto device = sim::FromDeviceFileText(text, error, &generation);
    if (!device)
        return 0;
    (void)sim::ShowText(*device);
    const std::string written = sim::ToDeviceFileText(*device, generation);
    std::uint64_t again_generation = 0;
    const auto again = sim::FromDeviceFileText(written, error, &again_generation);
    // What is written leads with its generation, which the quick look must find as written.
    if (!again || again_generation != generation ||
        sim::DeviceFileGeneration(written) != generation ||
        sim::ToDeviceFileText(*again, again_generation) != written) {
        std::fprintf(stderr, "device_file: a valid device does not survive a write (%s)\n%s\n",
                     error.c_str(), written.c_str());
        std::abort();
    }
    return 0;
}
