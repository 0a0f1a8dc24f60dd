#pragma once

// Finds pedometer hidraw nodes that exist but that this user may not open: the usual state of a
// machine without the udev rules, which the driver library can only see as "no device".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace podctl {

// errno of opening `path` for reading and writing, 0 when it opens.
using OpenProbe = std::function<int(const std::string& path)>;
int OpenErrorOf(const std::string& path);

// The /dev nodes under `devFolder` whose hidraw class entry in `classFolder` reports a model of
// the table with one of `productIds` in its HID_ID, and that `probe` refuses with EACCES or
// EPERM.
std::vector<std::string> InaccessiblePedometerNodes(
    const std::vector<std::uint16_t>& productIds,
    const std::string& classFolder = "/sys/class/hidraw", const std::string& devFolder = "/dev",
    const OpenProbe& probe = OpenErrorOf);

// What to do about it, in one paragraph.
std::string PermissionFixText();

}  // namespace podctl
