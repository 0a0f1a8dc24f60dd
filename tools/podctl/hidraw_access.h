#pragma once

// The pedometers' hidraw nodes as sysfs shows them, and whether this user may open them: on a
// machine without the udev rules the nodes exist but refuse him, which the driver library can
// only see as "no device".

#include <functional>
#include <string>

#include "tools/podctl/device_diagnosis.h"

namespace podctl {

// errno of opening `path` for reading and writing, 0 when it opens.
using OpenProbe = std::function<int(const std::string& path)>;
int OpenErrorOf(const std::string& path);

// Every hidraw entry in `classFolder` whose HID_ID names a model of the table, with its node in
// `devFolder` and what `probe` says of opening it. The interfaces of one USB device share their
// Device; a HID device that hangs off no USB device (uhid) is grouped by its HID_PHYS.
TBusScan ScanHidraw(const std::string& classFolder = "/sys/class/hidraw",
                    const std::string& devFolder = "/dev", const OpenProbe& probe = OpenErrorOf);

// What to do about refused nodes, in one paragraph.
std::string PermissionFixText();

}  // namespace podctl
