#include "tools/podctl/hidraw_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "device/models.h"

namespace podctl {

namespace fs = std::filesystem;

namespace {

// HID_ID=BUS:VENDOR:PRODUCT, each in hexadecimal ("0003:00000FDE:0000010D").
bool ReadHidId(const fs::path& uevent, std::uint16_t& vendor, std::uint16_t& product) {
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("HID_ID=", 0) != 0)
            continue;
        const std::string id = line.substr(7);
        const std::size_t first = id.find(':');
        const std::size_t second = id.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            return false;
        try {
            vendor = static_cast<std::uint16_t>(
                std::stoul(id.substr(first + 1, second - first - 1), nullptr, 16));
            product = static_cast<std::uint16_t>(std::stoul(id.substr(second + 1), nullptr, 16));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

int OpenErrorOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

std::vector<std::string> InaccessiblePedometerNodes(const std::vector<std::uint16_t>& productIds,
                                                    const std::string& classFolder,
                                                    const std::string& devFolder,
                                                    const OpenProbe& probe) {
    std::vector<std::string> refused;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(classFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("hidraw", 0) != 0)
            continue;
        std::uint16_t vendor = 0, product = 0;
        if (!ReadHidId(entry.path() / "device" / "uevent", vendor, product))
            continue;
        if (ModelByIDs(vendor, product) == nullptr ||
            std::find(productIds.begin(), productIds.end(), product) == productIds.end()) {
            continue;
        }
        const std::string node = (fs::path(devFolder) / name).string();
        const int openError = probe(node);
        if (openError == EACCES || openError == EPERM)
            refused.push_back(node);
    }
    std::sort(refused.begin(), refused.end());
    return refused;
}

std::string PermissionFixText() {
    return "The pedometer is plugged in, but this user may not open its device nodes. Install "
           "the udev rules 70-pod-manager.rules (packaging/udev/ in the sources; the package puts "
           "them in /lib/udev/rules.d), run 'sudo udevadm control --reload-rules && sudo udevadm "
           "trigger', then unplug the pedometer and plug it in again.";
}

}  // namespace podctl
