#pragma once

// The virtual pedometer as a pure state machine over HID reports: an output report arrives on
// one of the device's two interfaces, or a feature report is asked for, and the state changes.
// Nothing here touches a file or the operating system, so the same model runs inside the
// driver library (simulated bus), in podsim and in tests, on Linux and Windows alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.h"

namespace sim {

// The models of the application's table, under their numbers there.
enum class Model : std::uint8_t { RM270 = kRM270.Number, KT410 = kKT410.Number };
enum class InterfaceKind { Data, Command };

inline constexpr std::uint16_t kVersionNumber = 0x0100;

inline constexpr std::size_t kRm270SerialLength = 15;
inline constexpr std::size_t kKt410SerialBlockLength = 62;
inline constexpr std::size_t kFlagCount = 15;  // day indices 0 to 14; the device reports 1 to 14
inline constexpr int kRm270Days = kRM270.DayRecords;
inline constexpr std::size_t kRm270RecordLength = 384;
inline constexpr int kKt410Slots = kKT410.DayRecords;
inline constexpr std::size_t kKt410RecordLength = 24;

std::string_view ModelName(Model model);
std::optional<Model> ModelFromName(std::string_view name);
std::uint16_t VendorId(Model model);
std::uint16_t ProductId(Model model);

// Fault injection and report geometry. Lengths count the report-ID byte, as Windows does.
struct Knobs {
    int busy = 0;                  // "err=" answers before each reply
    int vanishAfter = -1;          // command blocks until the device leaves the bus; -1 never
    int vanishAfterReports = -1;   // output reports until it leaves; -1 never
    bool failWrites = false;       // every output report is refused
    bool refuseOpen = false;       // held by another program: opening fails
    bool swapSerialHalves = true;  // KT410: nibbles of the serial block exchanged on read
    bool commandInterface = true;  // false: the command collection is missing
    int dataOutputLength = 9;
    int commandOutputLength = 9;
    int featureLength = 65;

    bool operator==(const Knobs&) const = default;
};

// The exchange in progress: what has arrived of a header or a command block, and the reply
// that the next feature reads deliver.
struct Exchange {
    std::vector<std::uint8_t> headerBytes;   // command interface bytes until a header is whole
    int commandExpected = 0;                 // command bytes announced by the last write header
    std::vector<std::uint8_t> commandBytes;  // command bytes received so far
    std::optional<std::vector<std::uint8_t>> reply;  // none: the device has nothing to say
    int busyLeft = 0;                                // "err=" answers still due for this reply

    bool operator==(const Exchange&) const = default;
};

struct DeviceState {
    Model model = Model::RM270;
    bool plugged = true;
    std::uint32_t plugGeneration = 1;  // changes at every plug-in, so old handles stay dead
    std::uint32_t seed = 1;            // the day records are a function of it
    std::string rm270Serial;           // up to 15 characters, zero-filled on the wire
    std::array<std::uint8_t, kKt410SerialBlockLength> kt410SerialBlock{};
    std::array<std::uint8_t, kFlagCount> flags{};  // upload flag per day index, RM270
    int dayNumber = 0;                             // KT410 current day number, 0 to 15
    Knobs knobs;
    Exchange exchange;

    // A report that leaves the device as it was needs no new device file.
    bool operator==(const DeviceState&) const = default;
};

// A factory-fresh device: RM270 serial "RM270" + ten digits of the seed, KT410 nine zeros.
DeviceState MakeDevice(Model model, std::uint32_t seed);

// The KT410 serial block as the application writes it for nine digits (hexadecimal digits are
// taken as the device would); std::nullopt unless the text is nine such digits.
std::optional<std::array<std::uint8_t, kKt410SerialBlockLength>> Kt410SerialBlockFor(
    std::string_view digits);
// The nine digits the application reads back from this device (without the "KT410" prefix).
std::string Kt410SerialAsRead(const DeviceState& device);
// Whether a text can be an RM270 serial: at most 15 printable ASCII characters.
bool IsValidRm270Serial(std::string_view text);

// The serial as an application would show it: RM270 text, KT410 digits.
std::string SerialText(const DeviceState& device);

// The day records, generated from the seed. RM270: day index 0 to 14; KT410: slot 0 to 7.
std::array<std::uint8_t, kRm270RecordLength> Rm270Record(std::uint32_t seed, int dayIndex);
std::array<std::uint8_t, kKt410RecordLength> Kt410Record(std::uint32_t seed, int slot);

// HID report descriptor of one interface, built from the knobs' report lengths.
std::vector<std::uint8_t> ReportDescriptor(const DeviceState& device, InterfaceKind kind);

// An output report written to an interface (report[0] is the report ID). False when the device
// does not take it: unplugged, writes failing, wrong length or report ID. Trace lines of what
// the device saw are appended.
bool HandleOutputReport(DeviceState& device, InterfaceKind kind,
                        std::span<const std::uint8_t> report, std::vector<std::string>& trace);

// A feature report asked for; buffer[0] holds the report ID on entry. Fills the buffer (report
// ID, then the reply or "err=") and returns true; false when unplugged or the request is bad.
bool HandleFeatureRequest(DeviceState& device, InterfaceKind kind, std::span<std::uint8_t> buffer,
                          std::vector<std::string>& trace);

// The first word of the trace line that marks a read header whose length is not the waiting
// reply's: "mismatch read header asks 15 bytes, the reply has 14".
inline constexpr std::string_view kMismatchTraceWord = "mismatch";
std::string MismatchLine(int asked, std::size_t replyLength);

// One trace line: "out command 00 55 ..." or "feature data 00 0d ...".
std::string TraceLine(std::string_view direction, InterfaceKind kind,
                      std::span<const std::uint8_t> bytes);

}  // namespace sim
