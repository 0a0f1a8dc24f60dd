// The device layer over RMDLL.dll, as the Windows program will use it: bound by name from the
// program's folder through the entry-point types device/ declares, then a virtual RM270 on the
// simulated bus read through them. In 32-bit code those types must carry the library's
// __stdcall: a wrong convention leaves the stack off after every call, which repeated calls
// show. Prints one line per check; exits 1 on any failure.

#include <cstdio>
#include <exception>
#include <string>

#include "core/models.h"
#include "device/rm270.h"
#include "sim/simulator_directory.h"

#include "tests/windows/check.h"
#include "tests/windows/simulated_rm270.h"

int main() {
    if (!BusWithRm270()) {
        return windows_check::Finish();
    }

    RM270Class device(TDriverErrorReport::LogOnly);
    CHECK(device.IsDriverBound(), "the device layer binds RMDLL.dll by its name");
    if (!device.IsDriverBound()) {
        std::printf("     %s\n", device.DriverProblem().c_str());
        return windows_check::Finish();
    }
    device.Init(0, kRM270.ProductID, kRM270.VendorID);
    CHECK(device.IsDeviceAvilable(), "Init finds the virtual RM270");
    try {
        const std::string serial = device.GetSerialNumber();
        CHECK(serial.find("RM270") != std::string::npos, "the serial number names the RM270");
        bool same = true;
        const TBuff first = device.ReadFlagStatus();
        for (int i = 0; i < 20; ++i)
            same = same && device.ReadFlagStatus() == first;
        CHECK(!first.empty() && same, "twenty reads of the flags give the same bytes");
        device.SetFlagStatus(3);
        CHECK(device.ReadFlagStatus() != first, "a flag set through the layer reads back changed");
    } catch (const std::exception& e) {
        CHECK(false, "the device's commands succeed");
        std::printf("     %s\n", e.what());
    }
    return windows_check::Finish();
}
