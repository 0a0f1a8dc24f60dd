// RMDLL.dll on the simulated bus: RMDLL_SIMULATOR names an empty directory, in which this program
// plugs one virtual RM270 before it drives the device through the exports. Exercises the
// Windows file lock and the exchange end to end. Prints one line per check; exits 1 on any
// failure.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"

#include "tests/windows/check.h"
#include "tests/windows/exports.h"
#include "tests/windows/simulated_rm270.h"

int main() {
    const std::optional<sim::SimulatorDirectory> bus = BusWithRm270();
    if (!bus) {
        return windows_check::Finish();
    }

    HMODULE library = LoadLibraryA("RMDLL.dll");
    windows_check::Exports e;
    const bool bound = library != nullptr && windows_check::BindAll(library, e);
    CHECK(bound, "RMDLL.dll loads and binds");
    if (!bound) {
        return windows_check::Finish();
    }

    e.setPvid(kRM270.ProductID, kRM270.VendorID);
    CHECK(e.deviceIni(nullptr) == 1, "tDeviceIni opens both interfaces of the virtual RM270");

    std::uint8_t reply[64] = {};
    CHECK(e.sendCommand(0x03, nullptr, 1, reply, 15) == 15, "serial command 0x03 gives 15 bytes");
    const std::string_view serial(reinterpret_cast<const char*>(reply),
                                  strnlen(reinterpret_cast<const char*>(reply), 15));
    CHECK(serial.find("RM270") != std::string_view::npos, "the serial text names the RM270");

    std::string error;
    CHECK(bus->ClearTrace("pod1", error), "the device's trace is cleared");
    std::memset(reply, 0xA5, sizeof reply);
    CHECK(e.sendCommand(0x0D, nullptr, 1, reply, 14) == 14, "flags command 0x0D gives 14 bytes");
    CHECK(reply[14] == 0xA5, "nothing beyond the 14 reply bytes is written");
    // The write header, the command as one report of the data interface, the read header.
    std::vector<std::string> trace;
    CHECK(bus->ReadTrace("pod1", trace, error) && trace.size() >= 3 &&
              trace[0] == "out command 00 55 53 42 43 00 01 02 00" &&
              trace[1] == "out data 00 0d 00 00 00 00 00 00 00" &&
              trace[2] == "out command 00 55 53 42 43 00 0e 01 00",
          "the device saw the exact reports of the exchange");

    CHECK(PlugRm270(*bus, "pod2"), "a second virtual RM270 is plugged");
    CHECK(e.deviceIni(nullptr) == 0, "two devices of the model make discovery give up");
    CHECK(e.sendCommand(0x0D, nullptr, 1, reply, 14) == -1, "and SendCommand is -1");
    CHECK(bus->Update(
              "pod2",
              [](sim::DeviceState& device, std::vector<std::string>&) {
                  device.plugged = false;
                  return true;
              },
              error),
          "the second one is unplugged");

    CHECK(e.sendCommand(0x0F, reply, 65, nullptr, 0) == -1, "Clength 65 is refused");
    CHECK(e.resetDevice() == 0, "ResetDevice after an exchange finds the device closed");
    CHECK(e.deviceIni(nullptr) == 1, "a second discovery opens the device again");
    CHECK(e.resetDevice() == 1, "ResetDevice writes the reset block to the open device");
    e.closeDevice();

    CHECK(FreeLibrary(library) != 0, "FreeLibrary");
    return windows_check::Finish();
}
