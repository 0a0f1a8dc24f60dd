#pragma once

// The one internal interface between the driver library and the HID stack below it. Each
// backend lives in one file of its own: hidraw.cpp (Linux), windows.cpp (SetupAPI and hid.dll),
// simulated.cpp (the virtual pedometers of a simulator directory). Shared code never asks which
// one it talks to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rmdll::hid {

struct Attributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

// The top-level collection's usage and the report byte lengths. Lengths count the report-ID
// byte even when the device uses no report IDs, as Windows' HIDP_CAPS does, so every backend
// builds the same reports: 64 data bytes give a length of 65. 0 means no such report.
struct Capabilities {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
    // The report IDs the exchange puts in byte 0 of this collection's output reports and feature
    // requests: those of its longest report of each kind, 0 when the device numbers no reports.
    // Collections that share one device node tell their reports apart by them.
    std::uint8_t outputReportId = 0;
    std::uint8_t featureReportId = 0;
};

// One open HID interface (top-level collection). Every call reports success as a Boolean; a
// device that left the bus fails them all.
class Interface {
  public:
    virtual ~Interface() = default;
    virtual bool GetAttributes(Attributes& attributes) = 0;
    virtual bool GetCapabilities(Capabilities& capabilities) = 0;
    // Writes exactly one output report; report[0] is the report ID.
    virtual bool WriteOutputReport(const std::uint8_t* report, std::size_t length) = 0;
    // Reads one feature report into buffer[0 .. length); buffer[0] holds the report ID on entry.
    virtual bool GetFeatureReport(std::uint8_t* buffer, std::size_t length) = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    // Paths of the HID interfaces present now, in the order of the system's enumeration.
    virtual std::vector<std::string> EnumerateInterfaces() = 0;
    // Opens one interface for reading and writing, shared; null when it cannot be opened.
    virtual std::unique_ptr<Interface> Open(const std::string& path) = 0;
    // The attributes opening one interface and asking it would give, without keeping it open;
    // false when it cannot be opened or asked. A backend may answer from what it learnt before.
    virtual bool ReadAttributes(const std::string& path, Attributes& attributes);
};

// The simulated bus when the environment variable RMDLL_SIMULATOR names a directory, else the
// platform's backend. Asked afresh at every discovery, so a test may switch between them.
Backend& CurrentBackend();

// Makes CurrentBackend answer with `backend` (not owned) until called again with null.
void OverrideBackendForTesting(Backend* backend);

std::unique_ptr<Backend> CreatePlatformBackend();

// Asks the system to tell `window` of HID interface arrivals and removals, for the life of the
// process; a failure is not reported (the caller goes on without notices). Platform-specific
// like the backend, whichever bus the devices come from.
void RegisterForDeviceNotices(void* window);
std::unique_ptr<Backend> CreateSimulatedBackend(const std::string& directory);

}  // namespace rmdll::hid
