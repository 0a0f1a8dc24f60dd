// The 32-bit RMDLL.dll bound the way the Windows application binds it: loaded by name, the five
// entry points it uses looked up by their plain names into __stdcall pointers of its own types,
// written out here rather than taken from the library's header. ESP is read before and after
// every call: a callee that pops more or fewer argument bytes than the caller pushed (another
// calling convention, an argument of another size) leaves it off. RMDLL_SIMULATOR names an
// empty directory, into which the program plugs one virtual RM270, so that every call has an
// effect to check. Prints one line per check; exits 1 on any failure.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/models.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"
#include "tests/windows/check.h"
#include "tests/windows/simulated_rm270.h"

#if !defined(__i386__)
#error "the stack check reads ESP: build this program for i686 only"
#endif

namespace {

// The application's entry-point types. Its own CloseDevice type carries a window handle that it
// never passes (it binds CloseDevice but never calls it); the library's takes nothing, and a
// caller that pushed the handle would find ESP 4 bytes off, so the library's form is used.
using TSendCommand = std::int32_t(__stdcall*)(std::uint8_t command, const std::uint8_t* parameter,
                                              std::int32_t Clength, std::uint8_t* RBuffer,
                                              std::int32_t Rlength);
using TtDeviceIni = std::int32_t(__stdcall*)(HWND Hwnd);
using TCloseDevice = void(__stdcall*)();
using TUSB_SetPVID = void(__stdcall*)(std::uint16_t nPID, std::uint16_t nVID);
using TSetDelayTime = std::int32_t(__stdcall*)(std::int32_t time);

// Written by the asm below through absolute addresses, so that reading them back does not rely
// on ESP, which a bad call leaves wrong. The program is built with a frame pointer for the same
// reason: the caller's frame stays reachable through EBP.
volatile std::uintptr_t espBefore = 0;
volatile std::uintptr_t espAfter = 0;

// Calls `function` with `args` and sets `drift` to how far ESP moved across the call: 0 when the
// callee popped exactly what the caller pushed. ESP is then put back where the compiler expects
// it, so that a bad call is reported rather than crashing the program. One instance per entry-point
// type, not inlined, so that the call is compiled just as a caller of that type compiles it; the
// arguments take the pointer's parameter types.
template <typename Result, typename... Args>
[[gnu::noinline]] Result CallMeasured(std::ptrdiff_t& drift, Result(__stdcall* function)(Args...),
                                      std::type_identity_t<Args>... args) {
    if constexpr (std::is_void_v<Result>) {
        asm volatile("movl %%esp, %0" : "=m"(espBefore) : : "memory");
        function(args...);
        asm volatile("movl %%esp, %0\n\tmovl %1, %%esp"
                     : "=m"(espAfter)
                     : "m"(espBefore)
                     : "memory");
        drift = static_cast<std::ptrdiff_t>(espAfter - espBefore);
    } else {
        asm volatile("movl %%esp, %0" : "=m"(espBefore) : : "memory");
        const Result result = function(args...);
        asm volatile("movl %%esp, %0\n\tmovl %1, %%esp"
                     : "=m"(espAfter)
                     : "m"(espBefore)
                     : "memory");
        drift = static_cast<std::ptrdiff_t>(espAfter - espBefore);
        return result;
    }
}

// A callee the compiler itself made for the SendCommand type: the measurement must find it
// balanced, or its zero for the library's calls would mean nothing.
std::int32_t __stdcall BalancedReference(std::uint8_t command, const std::uint8_t* parameter,
                                         std::int32_t Clength, std::uint8_t* RBuffer,
                                         std::int32_t Rlength) {
    return command + Clength + Rlength + (parameter == RBuffer ? 1 : 0);
}

template <typename Function>
bool Bind(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

void CheckBalanced(std::ptrdiff_t drift, const char* call) {
    const std::string what = std::string("ESP is balanced after ") + call;
    CHECK(drift == 0, what.c_str());
    if (drift != 0) {
        std::printf("     ESP moved by %d bytes\n", static_cast<int>(drift));
    }
}

}  // namespace

int main() {
    std::ptrdiff_t drift = -1;
    std::uint8_t scratch[4] = {};
    CHECK(CallMeasured(drift, &BalancedReference, std::uint8_t{1}, scratch, 2, scratch, 3) == 7 &&
              drift == 0,
          "the ESP measurement finds a compiler-made __stdcall callee balanced");

    if (!BusWithRm270()) {
        return windows_check::Finish();
    }

    HMODULE library = LoadLibraryA("RMDLL.dll");
    CHECK(library != nullptr, "LoadLibrary RMDLL.dll");
    if (library == nullptr) {
        std::printf("     GetLastError %lu\n", GetLastError());
        return windows_check::Finish();
    }

    // The application's five, in the order it looks them up.
    TSendCommand dll_SendCommand = nullptr;
    TtDeviceIni dll_tDeviceIni = nullptr;
    TCloseDevice dll_CloseDevice = nullptr;
    TUSB_SetPVID dll_USB_SetPVID = nullptr;
    TSetDelayTime dll_SetDelayTime = nullptr;
    bool bound = Bind(library, "SendCommand", dll_SendCommand);
    bound &= Bind(library, "tDeviceIni", dll_tDeviceIni);
    bound &= Bind(library, "CloseDevice", dll_CloseDevice);
    bound &= Bind(library, "USB_SetPVID", dll_USB_SetPVID);
    bound &= Bind(library, "SetDelaytime", dll_SetDelayTime);
    CHECK(bound, "GetProcAddress finds the five by their plain names");
    if (!bound) {
        return windows_check::Finish();
    }

    // The IDs in the wrong order match no device, so a discovery that succeeds below shows that
    // both 16-bit arguments arrived where the library reads them.
    drift = -1;
    CallMeasured(drift, dll_USB_SetPVID, kRM270.VendorID, kRM270.ProductID);
    CheckBalanced(drift, "USB_SetPVID");
    CHECK(CallMeasured(drift, dll_tDeviceIni, HWND{}) == 0,
          "tDeviceIni with vendor and product swapped finds nothing");
    CheckBalanced(drift, "tDeviceIni with no device");

    CallMeasured(drift, dll_USB_SetPVID, kRM270.ProductID, kRM270.VendorID);
    CheckBalanced(drift, "USB_SetPVID (product, vendor)");
    CHECK((CallMeasured(drift, dll_tDeviceIni, HWND{}) & 0xFF) == 1,
          "tDeviceIni opens the virtual RM270");
    CheckBalanced(drift, "tDeviceIni");

    CHECK(CallMeasured(drift, dll_SetDelayTime, std::int32_t{50}) == 50,
          "SetDelaytime(50) answers the value stored");
    CheckBalanced(drift, "SetDelaytime");

    // The serial number: 15 reply bytes for the one command byte.
    std::uint8_t reply[64];
    std::memset(reply, 0xA5, sizeof reply);
    const std::uint8_t params[63] = {};
    CHECK(CallMeasured(drift, dll_SendCommand, std::uint8_t{0x03}, params, std::int32_t{1}, reply,
                       std::int32_t{15}) == 15,
          "SendCommand 0x03 answers 15");
    CheckBalanced(drift, "SendCommand with a reply");
    const std::string_view serial(reinterpret_cast<const char*>(reply),
                                  strnlen(reinterpret_cast<const char*>(reply), 15));
    CHECK(serial.find("RM270") != std::string_view::npos && reply[15] == 0xA5,
          "the 15 bytes hold the serial text and nothing is written beyond them");

    // Parameter bytes travel behind the pointer: flag day 3, then find it flagged in the list.
    const std::uint8_t setFlag[63] = {0x03, 0x01};
    CHECK(CallMeasured(drift, dll_SendCommand, std::uint8_t{0x0C}, setFlag, std::int32_t{3}, reply,
                       std::int32_t{1}) == 1 &&
              reply[0] == 1,
          "SendCommand 0x0C flags day 3");
    CheckBalanced(drift, "SendCommand with parameter bytes");
    CHECK(CallMeasured(drift, dll_SendCommand, std::uint8_t{0x0D}, params, std::int32_t{1}, reply,
                       std::int32_t{14}) == 14 &&
              reply[2] == 1,
          "SendCommand 0x0D lists day 3 as flagged");

    // No reply wanted: the command is sent and the result is 0.
    CHECK(CallMeasured(drift, dll_SendCommand, std::uint8_t{0x0C}, setFlag, std::int32_t{3}, reply,
                       std::int32_t{0}) == 0,
          "SendCommand without a reply answers 0");
    CheckBalanced(drift, "SendCommand without a reply");

    CHECK(CallMeasured(drift, dll_SendCommand, std::uint8_t{0x0F}, params, std::int32_t{65}, reply,
                       std::int32_t{0}) == -1,
          "SendCommand with Clength 65 answers -1");
    CheckBalanced(drift, "a refused SendCommand");

    CallMeasured(drift, dll_CloseDevice);
    CheckBalanced(drift, "CloseDevice");

    CHECK(FreeLibrary(library) != 0, "FreeLibrary");
    return windows_check::Finish();
}
