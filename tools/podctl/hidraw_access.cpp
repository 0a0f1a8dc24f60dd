#include "tools/podctl/hidraw_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/models.h"

namespace podctl {

namespace fs = std::filesystem;

namespace {

// The value of KEY=VALUE in a uevent file; none when the key or the file is missing.
std::optional<std::string> UeventValue(const fs::path& uevent, const std::string& key) {
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=') {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// HID_ID=BUS:VENDOR:PRODUCT, each in hexadecimal ("0003:00000FDE:0000010D").
const TModelInfo* ModelOf(const fs::path& uevent) {
    const std::optional<std::string> id = UeventValue(uevent, "HID_ID");
    if (!id)
        return nullptr;
    const std::size_t first = id->find(':');
    const std::size_t second = id->find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return nullptr;
    try {
        const auto vendor = static_cast<std::uint16_t>(
            std::stoul(id->substr(first + 1, second - first - 1), nullptr, 16));
        const auto product =
            static_cast<std::uint16_t>(std::stoul(id->substr(second + 1), nullptr, 16));
        return ModelByIDs(vendor, product);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The USB device a HID device belongs to: HID device, USB interface, USB device, so two levels
// up on a real bus. A HID device of no USB device (uhid, Bluetooth) is known by its HID_PHYS
// without the part after the last "/", which names the interface ("uhid-42/data").
std::string OwnerOf(const fs::path& hidDevice) {
    std::error_code error;
    fs::path path = fs::canonical(hidDevice, error);
    if (error)
        path = hidDevice;
    fs::path up = path;
    for (int level = 0; level < 3 && up.has_relative_path(); ++level) {
        up = up.parent_path();
        if (UeventValue(up / "uevent", "DEVTYPE") == "usb_device")
            return up.string();
    }
    const std::optional<std::string> phys = UeventValue(hidDevice / "uevent", "HID_PHYS");
    if (phys && !phys->empty())
        return "phys " + phys->substr(0, phys->find_last_of('/'));
    return path.string();
}

}  // namespace

int OpenErrorOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

TBusScan ScanHidraw(const std::string& classFolder, const std::string& devFolder,
                    const OpenProbe& probe) {
    TBusScan scan;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(classFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("hidraw", 0) != 0)
            continue;
        const fs::path hidDevice = entry.path() / "device";
        TPedometerInterface interface;
        interface.Model = ModelOf(hidDevice / "uevent");
        if (interface.Model == nullptr)
            continue;
        interface.Device = OwnerOf(hidDevice);
        interface.Node = (fs::path(devFolder) / name).string();
        interface.OpenError = probe(interface.Node);
        scan.Interfaces.push_back(interface);
    }
    // No hidraw class at all is a machine without HID devices, nothing to note.
    if (error && error != std::errc::no_such_file_or_directory)
        scan.Note = "cannot read " + classFolder + ": " + error.message();
    // hidraw2 before hidraw10.
    std::sort(scan.Interfaces.begin(), scan.Interfaces.end(), [](const auto& a, const auto& b) {
        return a.Node.size() != b.Node.size() ? a.Node.size() < b.Node.size() : a.Node < b.Node;
    });
    return scan;
}

std::string PermissionFixText() {
    return "The pedometer is plugged in, but this user may not open its device nodes. Install "
           "the udev rules 70-pod-manager.rules (packaging/udev/ in the sources; the package puts "
           "them in /lib/udev/rules.d), run 'sudo udevadm control --reload-rules && sudo udevadm "
           "trigger', then unplug the pedometer and plug it in again.";
}

}  // namespace podctl
