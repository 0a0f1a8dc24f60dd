#pragma once

// The pieces of the device notices that need no event loop: how a HID interface is written as a
// Windows device interface path, what the kernel's uevent messages say, and what sysfs tells
// about a hidraw node. Apart from the sources, so that they can be checked over captured bytes
// and a fake sysfs tree.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The event codes of WM_DEVICECHANGE that the notices carry.
inline constexpr std::uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr std::uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The HID device interface class, as Windows ends every HID interface path with it.
inline constexpr std::string_view kHidInterfaceClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Hexadecimal digits only (no sign, no "0x"); leading zeros are fine, a number past 32 bits is
// no number at all. The ids in interface paths and in HID_ID read alike.
std::optional<std::uint32_t> ParseHexNumber(std::string_view Text);

// \\?\hid#VID_0FDE&PID_010D&MI_00#<instance>#{4d1e55b2-...}: upper-case hexadecimal IDs, the
// "&MI_nn" part only with an interface number, and every "#" of the instance made "_" so that
// the instance stays one part of the path.
std::string HidInterfacePath(std::uint16_t VendorID, std::uint16_t ProductID,
                             std::optional<int> InterfaceNumber, std::string_view Instance);

// What Linux tells about one hidraw node.
struct HidrawNodeFacts {
    std::string HidID;                   // HID_ID of the parent HID device: BUS:VENDOR:PRODUCT
    std::optional<int> InterfaceNumber;  // bInterfaceNumber of the USB interface above it
    std::string Instance;                // the parent HID device's kernel name
};

// The path of the node, or "" when HID_ID is not three hexadecimal fields with 16-bit IDs.
std::string HidInterfacePath(const HidrawNodeFacts& Facts);

// The facts of the hidraw node at `DevPath` ("/devices/.../hidraw/hidraw0") in the sysfs tree
// at `SysfsRoot`; std::nullopt when no HID device with a HID_ID sits above it.
std::optional<HidrawNodeFacts> HidrawNodeFactsFromSysfs(const std::filesystem::path& SysfsRoot,
                                                        std::string_view DevPath);

// The device paths of the hidraw nodes present now (SysfsRoot/class/hidraw/*), sorted.
std::vector<std::string> PresentHidrawNodes(const std::filesystem::path& SysfsRoot);

// One message of the kernel's uevent socket: "ACTION@DEVPATH", then "KEY=VALUE" texts, each
// ended by a NUL.
struct KernelUEvent {
    std::string Action;  // "add", "remove", "change", "bind", ...
    std::string DevPath;
    std::map<std::string, std::string, std::less<>> Properties;
};

// std::nullopt for anything else: a header without "@", an empty action or path, or udevd's own
// messages, which begin "libudev".
std::optional<KernelUEvent> ParseKernelUEvent(std::string_view Message);

struct DeviceNotice {
    std::uint32_t EventCode;
    std::string InterfacePath;
    friend bool operator==(const DeviceNotice&, const DeviceNotice&) = default;
};

// The path each hidraw node was given when it arrived: at its removal sysfs has gone, and the
// remove event does not carry the parent's HID_ID.
class HidrawNodePaths {
  public:
    void Remember(const std::string& DevPath, std::string InterfacePath);
    // The remembered path, now forgotten; "" for a node never seen.
    std::string Forget(const std::string& DevPath);
    // Remembers every node present now in the sysfs tree at `SysfsRoot`.
    void RememberPresent(const std::filesystem::path& SysfsRoot);

  private:
    std::map<std::string, std::string> paths_;
};

// The notice of one kernel uevent: hidraw arrivals rendered from the sysfs tree at `SysfsRoot`
// (and remembered), removals from what was remembered. Nothing for other subsystems, other
// actions, and nodes without a HID device above them.
std::optional<DeviceNotice> HidrawNoticeFor(const KernelUEvent& Event,
                                            const std::filesystem::path& SysfsRoot,
                                            HidrawNodePaths& Known);

// The kernel's uevent socket (NETLINK_KOBJECT_UEVENT, the kernel's own group), non-blocking.
class KernelUEventSocket {
  public:
    // Null with the reason in `Error` when the socket cannot be opened or bound.
    static std::unique_ptr<KernelUEventSocket> Open(std::string& Error);
    ~KernelUEventSocket();
    KernelUEventSocket(const KernelUEventSocket&) = delete;
    KernelUEventSocket& operator=(const KernelUEventSocket&) = delete;

    int Descriptor() const { return fd_; }

    enum class Outcome {
        Event,    // `Event` holds the next message
        Skipped,  // a message not from the kernel, cut short, or of another form
        Empty,    // nothing pending
        Overrun,  // the socket's buffer overran: messages were lost, the next ones still come
        Failed,   // the socket no longer works; `Error` says why
    };
    Outcome Receive(KernelUEvent& Event, std::string& Error);

  private:
    explicit KernelUEventSocket(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform
