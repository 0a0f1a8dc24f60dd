#pragma once

// The library's process-wide state and the internal operations behind the exports. Portable:
// everything platform-specific sits behind rmdll/hid/backend.h.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rmdll/hid/backend.h"

namespace rmdll {

// One opened HID top-level collection. `Handle` is the last open attempt's result: null either
// at load or after a close (the handle itself is released), while `HandleInvalid` remembers that
// the last attempt failed to open the path at all, which the exchange refuses to retry on.
struct HidInterface {
    std::string Path;
    std::unique_ptr<hid::Interface> Handle;
    bool HandleInvalid = false;
    hid::Capabilities Capabilities;
    hid::Attributes Attributes;
    std::vector<std::uint8_t> OutputReport;
    bool IsOpen = false;
};

struct LibraryState {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint8_t TargetId = 0;
    std::int32_t DelayTime = 0;
    HidInterface DataInterface;
    HidInterface CommandInterface;
};

LibraryState& State();

inline constexpr std::uint16_t kGenericDesktopPage = 0x0001;
inline constexpr std::uint16_t kDataUsage = 0x0000;
inline constexpr std::uint16_t kCommandUsage = 0x0003;
inline constexpr std::int32_t kMaxBlockLength = 64;

// Discovery and the interface records.
bool CountMatchingInterfaces(hid::Backend& backend);
bool OpenInterface(hid::Backend& backend, const std::string& path, HidInterface& record,
                   std::uint16_t usagePage, std::uint16_t usage);
void CloseInterface(HidInterface& record);
void CloseBothInterfaces();
bool Discover();
bool WriteBlock(HidInterface& record, const std::uint8_t* bytes, std::int32_t length);
bool WriteResetBlock();

// The command exchange.
bool SendBlock(const std::uint8_t* block, std::int32_t length);
std::int32_t ReceiveBlock(std::uint8_t* RBuffer, std::int32_t Rlength);
std::int32_t ExchangeCommand(std::uint8_t command, const std::uint8_t* parameter,
                             std::int32_t Clength, std::uint8_t* RBuffer, std::int32_t Rlength);

// The reply window is measured on this clock; tests replace it to check the window's bounds
// without waiting on the wall clock. An empty function restores the monotonic system clock.
using MonotonicClock = std::function<std::chrono::milliseconds()>;
void SetClockForTesting(MonotonicClock clock);
std::chrono::milliseconds Now();

}  // namespace rmdll
