// Discovery of the pedometer's two interfaces, their records, and the writing of blocks as
// output reports.

#include <algorithm>
#include <cstring>

#include "rmdll/library.h"

namespace rmdll {

LibraryState& State() {
    static LibraryState state;
    return state;
}

namespace {

bool MatchesConfiguredIds(const hid::Attributes& attributes) {
    const LibraryState& state = State();
    return attributes.vendorId == state.VendorId && attributes.productId == state.ProductId;
}

// Releases what a failed open attempt took; the record stays closed.
void ReleaseAttempt(HidInterface& record) {
    record.Path.clear();
    record.Handle.reset();
}

}  // namespace

bool CountMatchingInterfaces(hid::Backend& backend) {
    int count = 0;
    for (const std::string& path : backend.EnumerateInterfaces()) {
        hid::Attributes attributes;
        if (backend.ReadAttributes(path, attributes) && MatchesConfiguredIds(attributes)) {
            ++count;
        }
    }
    // One pedometer shows two matching interfaces; more means a second one is plugged in.
    return count <= 2;
}

bool OpenInterface(hid::Backend& backend, const std::string& path, HidInterface& record,
                   std::uint16_t usagePage, std::uint16_t usage) {
    record.Path = path;
    record.Handle = backend.Open(path);
    record.HandleInvalid = record.Handle == nullptr;
    if (record.HandleInvalid) {
        record.Path.clear();
        return false;
    }
    if (!record.Handle->GetAttributes(record.Attributes) ||
        !MatchesConfiguredIds(record.Attributes)) {
        ReleaseAttempt(record);
        return false;
    }
    if (!record.Handle->GetCapabilities(record.Capabilities) ||
        record.Capabilities.usagePage != usagePage || record.Capabilities.usage != usage) {
        ReleaseAttempt(record);
        return false;
    }
    record.OutputReport.assign(record.Capabilities.outputReportByteLength, 0);
    record.IsOpen = true;
    return true;
}

void CloseInterface(HidInterface& record) {
    if (!record.IsOpen) {
        return;
    }
    record.IsOpen = false;
    record.Path.clear();
    record.Handle.reset();
    record.OutputReport.clear();
    record.OutputReport.shrink_to_fit();
}

void CloseBothInterfaces() {
    LibraryState& state = State();
    CloseInterface(state.DataInterface);
    CloseInterface(state.CommandInterface);
}

bool Discover() {
    CloseBothInterfaces();
    LibraryState& state = State();
    // The backend is asked afresh each time, so a change of RMDLL_SIMULATOR takes effect here.
    hid::Backend& backend = hid::CurrentBackend();
    if (!CountMatchingInterfaces(backend)) {
        return false;
    }
    for (const std::string& path : backend.EnumerateInterfaces()) {
        bool takenAsData = false;
        if (!state.DataInterface.IsOpen) {
            takenAsData =
                OpenInterface(backend, path, state.DataInterface, kGenericDesktopPage, kDataUsage);
        }
        // The data interface has the first claim on a path; each path serves one record.
        if (!state.CommandInterface.IsOpen && !takenAsData) {
            OpenInterface(backend, path, state.CommandInterface, kGenericDesktopPage,
                          kCommandUsage);
        }
        if (state.DataInterface.IsOpen && state.CommandInterface.IsOpen) {
            break;
        }
    }
    return state.DataInterface.IsOpen && state.CommandInterface.IsOpen;
}

bool WriteBlock(HidInterface& record, const std::uint8_t* bytes, std::int32_t length) {
    if (length <= 0) {
        return true;
    }
    if (!record.IsOpen) {
        return false;
    }
    const std::size_t reportLength = record.OutputReport.size();
    // A report of fewer than two bytes carries no block byte behind its report ID.
    if (reportLength < 2) {
        return false;
    }
    const std::size_t total = static_cast<std::size_t>(length);
    const std::size_t perReport = reportLength - 1;
    for (std::size_t sent = 0; sent < total; sent += perReport) {
        const std::size_t chunk = std::min(perReport, total - sent);
        std::fill(record.OutputReport.begin(), record.OutputReport.end(), 0);
        record.OutputReport[0] = record.Capabilities.outputReportId;
        std::memcpy(record.OutputReport.data() + 1, bytes + sent, chunk);
        if (!record.Handle->WriteOutputReport(record.OutputReport.data(), reportLength)) {
            return false;
        }
    }
    return true;
}

bool WriteResetBlock() {
    // The reset header always names target 0, whatever SetDevID chose.
    static constexpr std::uint8_t kResetBlock[8] = {0x55, 0x53, 0x42, 0x43, 0x00, 0x00, 0x04, 0x00};
    return WriteBlock(State().CommandInterface, kResetBlock, sizeof kResetBlock);
}

}  // namespace rmdll
