// The virtual pedometer's report handling on a factory-fresh device, driven by a sequence of
// reports as an application (or a faulty one) might send them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/pedometer.h"

// Input: a model byte, then records of a control byte and a length byte followed by that many
// bytes. Control bit 0 picks the interface, bit 1 a feature request instead of an output
// report (the bytes are then the buffer as handed in, report ID first).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const sim::Model model = (data[0] & 1) ? sim::Model::KT410 : sim::Model::RM270;
    sim::DeviceState device = sim::MakeDevice(model, data[0] >> 1);
    std::vector<std::string> trace;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        at += 2;
        const auto kind = (control & 1) ? sim::InterfaceKind::Command : sim::InterfaceKind::Data;
        // An exact-size copy, so that a read or write past the report is seen.
        std::vector<std::uint8_t> report(data + at, data + at + length);
        at += length;
        if (control & 2)
            (void)sim::HandleFeatureRequest(device, kind, report, trace);
        else
            (void)sim::HandleOutputReport(device, kind, report, trace);
        if (trace.size() > 64)
            trace.clear();  // keep long inputs from growing the trace without end
    }
    return 0;
}
