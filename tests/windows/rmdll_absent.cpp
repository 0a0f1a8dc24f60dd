// RMDLL.dll as the application sees it: loaded by name, its exports bound by their plain names,
// on a machine where no pedometer is plugged in. Prints one line per check; exits 1 on any
// failure.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/models.h"
#include "tests/windows/check.h"
#include "tests/windows/exports.h"

using windows_check::Exports;

int main() {
    HMODULE library = LoadLibraryA("RMDLL.dll");
    CHECK(library != nullptr, "LoadLibrary RMDLL.dll");
    if (library == nullptr) {
        std::printf("     GetLastError %lu\n", GetLastError());
        return windows_check::Finish();
    }

    Exports e;
    const bool bound = windows_check::BindAll(library, e);
    CHECK(bound, "GetProcAddress finds all seven exports by their plain names");
    if (!bound) {
        return windows_check::Finish();
    }

    // Wine has HID devices of its own, but none with vendor 0 and product 0.
    CHECK(e.deviceIni(nullptr) == 0, "tDeviceIni before USB_SetPVID finds nothing");

    e.setPvid(kRM270.ProductID, kRM270.VendorID);
    CHECK(e.deviceIni(nullptr) == 0, "tDeviceIni(0) with no pedometer returns 0");

    std::uint8_t reply[64];
    std::memset(reply, 0xA5, sizeof reply);
    CHECK(e.sendCommand(0x0D, nullptr, 1, reply, 14) == -1, "SendCommand with no device is -1");
    bool untouched = true;
    for (std::uint8_t value : reply) {
        untouched &= value == 0xA5;
    }
    CHECK(untouched, "SendCommand with no device leaves the reply buffer alone");

    const std::uint8_t parameter[2] = {0x03, 0x01};
    CHECK(e.sendCommand(0x0C, parameter, 3, reply, 0) == -1,
          "SendCommand without reply and no device is -1");
    CHECK(e.sendCommand(0x0F, parameter, 65, nullptr, 0) == -1, "SendCommand Clength 65 is -1");

    CHECK(e.resetDevice() == 0, "ResetDevice with the command interface closed is 0");

    CHECK(e.setDelaytime(1500) == 1500, "SetDelaytime returns the value stored");
    CHECK(e.setDelaytime(-1) == -1, "SetDelaytime stores a negative value as it is");
    CHECK(e.setDevId('2') == '2', "SetDevID returns the byte stored");
    CHECK(e.setDevId(0) == 0, "SetDevID stores 0");

    e.closeDevice();
    e.closeDevice();
    CHECK(e.deviceIni(nullptr) == 0, "CloseDevice twice is harmless; discovery still runs");

    CHECK(FreeLibrary(library) != 0, "FreeLibrary");
    return windows_check::Finish();
}
