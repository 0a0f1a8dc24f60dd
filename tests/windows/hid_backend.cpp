// The SetupAPI backend against the HID devices wine itself provides (vendor 0x845e): the
// enumeration must list them, and each must open and report its IDs and capabilities the way
// discovery reads them. Prints one line per check; exits 1 on any failure.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rmdll/hid/backend.h"
#include "tests/windows/check.h"

namespace {

constexpr std::uint16_t kWineVendor = 0x845e;

}  // namespace

int main() {
    const std::unique_ptr<rmdll::hid::Backend> backend = rmdll::hid::CreatePlatformBackend();
    const std::vector<std::string> paths = backend->EnumerateInterfaces();
    CHECK(!paths.empty(), "SetupAPI lists present HID interfaces");

    int wineDevices = 0;
    bool described = true;
    for (const std::string& path : paths) {
        std::printf("     %s\n", path.c_str());
        const std::unique_ptr<rmdll::hid::Interface> device = backend->Open(path);
        if (!device) {
            continue;
        }
        rmdll::hid::Attributes attributes;
        if (!device->GetAttributes(attributes) || attributes.vendorId != kWineVendor) {
            continue;
        }
        ++wineDevices;
        rmdll::hid::Capabilities caps;
        const bool read = device->GetCapabilities(caps);
        std::printf("     vendor %04x product %04x usage %04x:%04x in %u out %u feature %u\n",
                    attributes.vendorId, attributes.productId, caps.usagePage, caps.usage,
                    caps.inputReportByteLength, caps.outputReportByteLength,
                    caps.featureReportByteLength);
        // Every top-level collection has a usage page and some report.
        described &= read && caps.usagePage != 0 &&
                     (caps.inputReportByteLength != 0 || caps.outputReportByteLength != 0 ||
                      caps.featureReportByteLength != 0);
    }
    CHECK(wineDevices > 0, "wine's own HID devices open and report vendor 845e");
    CHECK(described, "their capabilities come from the preparsed data");

    CHECK(backend->Open("\\\\?\\hid#no_such_device") == nullptr, "a path that is not there fails");

    return windows_check::Finish();
}
