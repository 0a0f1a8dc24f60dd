// What the device notices take from outside: a device interface path cut into its vendor and
// product texts, a kernel uevent message, and the hexadecimal ids in both. The first byte picks
// which.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device_notice_paths.h"
#include "session/device_path.h"

namespace {

void CutPath(std::string_view path) {
    // Any bytes at all: invalid UTF-8 is counted as Windows would count its replacement.
    const workflow::TDeviceIDTexts texts = workflow::CutDeviceIDTexts(path);
    static_cast<void>(workflow::OwnDeviceModel(texts.VID, texts.PID));
}

void ReadUEvent(std::string_view message) {
    const std::optional<platform::KernelUEvent> event = platform::ParseKernelUEvent(message);
    if (!event)
        return;
    if (event->Action.empty() || event->DevPath.empty()) {
        std::fprintf(stderr, "device_path: an event without action or path\n");
        std::abort();
    }
    const auto hidID = event->Properties.find("HID_ID");
    if (hidID == event->Properties.end())
        return;
    const std::string& id = hidID->second;
    const std::string path = platform::HidInterfacePath({id, std::nullopt, "0003:0FDE:010D.0001"});
    if (path.empty())
        return;
    // A path that the notices render must cut back into the ids it was made from, or the
    // window would take our pedometer for a foreign device.
    const std::size_t first = id.find(':');
    const std::size_t second = id.find(':', first + 1);
    const auto vendor =
        platform::ParseHexNumber(std::string_view(id).substr(first + 1, second - first - 1));
    const auto product = platform::ParseHexNumber(std::string_view(id).substr(second + 1));
    const workflow::TDeviceIDTexts texts = workflow::CutDeviceIDTexts(path);
    if (!vendor || !product || platform::ParseHexNumber(texts.VID) != vendor ||
        platform::ParseHexNumber(texts.PID) != (*product & 0xFFF)) {
        std::fprintf(stderr, "device_path: '%s' cut into '%s' '%s' from HID_ID '%s'\n",
                     path.c_str(), texts.VID.c_str(), texts.PID.c_str(), id.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            CutPath(rest);
            break;
        case 1:
            ReadUEvent(rest);
            break;
        default:
            static_cast<void>(platform::ParseHexNumber(rest));
            break;
    }
    return 0;
}
