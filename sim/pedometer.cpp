/*
 * Plays the device side of a two-interface USB exchange for two pedometer models, working only on
 * the DeviceState it is handed. Output reports on the command interface build up a header, which
 * announces a command block; the data interface then collects that block, and its last byte runs
 * the command. The reply waits in the device's exchange, where feature reads on the data interface
 * fetch it, so a host must send header, block and reads in that order. Activity records are
 * computed afresh from the seed each time and are not stored.
 */
#include "sim/pedometer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace sim {

namespace {

constexpr std::array<std::uint8_t, 4> kHeaderMagic = {'U', 'S', 'B', 'C'};
constexpr std::array<std::uint8_t, 4> kBusyMarker = {'e', 'r', 'r', '='};
constexpr std::size_t kHeaderLength = 8;
constexpr std::size_t kReplyBlockLength = 64;

// The operation is byte 6 of a header, after four magic bytes and a two-byte length.
enum Operation : std::uint8_t { kRead = 1, kWrite = 2, kReset = 4 };

// splitmix64: small, fast and the same on every platform, so a seed gives the same days
// everywhere.
class Random {
  public:
    explicit Random(std::uint64_t state) : state_(state) {}
    // The state moves on before it is mixed, so the sequence depends on nothing but the starting
    // state and the number of calls.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included and high must not be below low: Between(0, 5) takes the remainder by
    // 6 and gives 0 to 5. It uses exactly one draw.
    int Between(int low, int high) {
        return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }

  private:
    std::uint64_t state_;
};

// Steps in ten minutes at a given hour: quiet nights, busy mornings and evenings.
int TenMinuteSteps(Random& random, int hour) {
    // Every branch takes one draw, so slot i of a day uses draw i whatever the hour. Changing the
    // range of one band therefore leaves the figures of the other hours as they were.
    if (hour < 6 || hour == 23)
        return random.Between(0, 5);
    if (hour < 9)
        return random.Between(40, 220);
    if (hour < 17)
        return random.Between(20, 150);
    if (hour < 20)
        return random.Between(60, 260);
    return random.Between(5, 70);
}

// The seed fills the upper 32 bits of the starting state, and day and salt are mixed into the
// lower ones. The two salts in use, 0x270 and 0x410, differ in their low byte, which the shifted
// day does not touch, so the two models never start from the same state for one seed.
std::array<int, 144> TenMinuteDay(std::uint32_t seed, int day, std::uint32_t salt) {
    Random random((static_cast<std::uint64_t>(seed) << 32) ^
                  (static_cast<std::uint64_t>(day) << 8) ^ salt);
    std::array<int, 144> steps{};
    for (int i = 0; i < 144; ++i)
        steps[i] = TenMinuteSteps(random, i / 6);
    return steps;
}

template <std::size_t N>
void PutLittleEndian(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint32_t value,
                     int width) {
    // Lowest byte first: 0x1234 with width 2 is stored as 34 12. Bytes of the value above the
    // width are dropped without notice, and the caller must keep offset + width within the array.
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Walking figures every record shares: 0.75 m a step, 0.04 kcal a step.
std::uint32_t DistanceMetres(std::uint32_t steps) {
    // Multiplied before dividing, so only the final result is rounded down: 10 steps give 7
    // metres.
    return steps * 3 / 4;
}
std::uint32_t CaloriesTenths(std::uint32_t steps) {
    // In tenths of a kilocalorie, rounded down: 1000 steps give 400, which is 40 kcal.
    return steps * 4 / 10;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 0x4B becomes 0xB4; the cast drops the bits shifted above the byte. Swapping twice restores the
// value.
std::uint8_t SwapHalves(std::uint8_t byte) {
    return static_cast<std::uint8_t>((byte << 4) | (byte >> 4));
}

// Without atLeastTwo a value below 0x10 gives a single digit, which Kt410SerialAsRead uses for
// bytes that carry only one digit of the serial.
std::string Hex(std::uint8_t value, bool atLeastTwo) {
    char text[3];
    std::snprintf(text, sizeof text, atLeastTwo ? "%02X" : "%X", value);
    return text;
}

// The constant bytes stand 11 apart and carry no serial digit. All digit positions stay zero, so
// an untouched block reads as nine zeros.
std::array<std::uint8_t, kKt410SerialBlockLength> FactoryKt410Block() {
    std::array<std::uint8_t, kKt410SerialBlockLength> block{};
    for (std::size_t constant : {1, 12, 23, 34})
        block[constant] = 0x10;
    return block;
}

// The halves are swapped only on the way out; the stored block keeps the form in which it was
// written, so toggling the knob changes the next read and not the device's data.
std::vector<std::uint8_t> Kt410SerialReply(const DeviceState& device) {
    std::vector<std::uint8_t> reply(kReplyBlockLength, 0);
    for (std::size_t i = 0; i < kKt410SerialBlockLength; ++i) {
        std::uint8_t byte = device.kt410SerialBlock[i];
        reply[i] = device.knobs.swapSerialHalves ? SwapHalves(byte) : byte;
    }
    return reply;
}

// Command 0x05: clock and alarm settings. Byte 4 carries the alarm-on bit above the day number.
std::vector<std::uint8_t> Kt410ClockReply(const DeviceState& device) {
    // The mask keeps the day number out of the alarm bit: day 9 is sent as 0x89.
    return {8, 30, 7, 0, static_cast<std::uint8_t>(0x80 | (device.dayNumber & 0x0F)), 75, 70};
}

std::vector<std::uint8_t> Kt410DayBlock(const DeviceState& device, std::uint8_t selector) {
    std::vector<std::uint8_t> reply(kReplyBlockLength, 0);
    if (selector % 0x10 != 0 || selector > 0x30)
        return reply;  // no such block: zeros
    // Each selector covers two consecutive slots: 0x20 gives first = 4 and so slots 4 and 5. The
    // four valid selectors, 0x00 to 0x30, reach slots 0 to 7.
    int first = selector / 0x10 * 2;
    for (int k = 0; k < 2; ++k) {
        auto record = Kt410Record(device.seed, first + k);
        std::copy(record.begin(), record.end(), reply.begin() + k * kKt410RecordLength);
    }
    return reply;
}

// The reply has a fixed length with zeros after the text. The stored serial must not be longer
// than kRm270SerialLength, the limit IsValidRm270Serial checks, because the copy itself does not
// limit it.
std::vector<std::uint8_t> Rm270SerialReply(const DeviceState& device) {
    std::vector<std::uint8_t> reply(kRm270SerialLength, 0);
    std::copy(device.rm270Serial.begin(), device.rm270Serial.end(), reply.begin());
    return reply;
}

// Entry 0 is left out, so the first byte of the reply is the flag of day 1.
std::vector<std::uint8_t> Rm270Flags(const DeviceState& device) {
    return {device.flags.begin() + 1, device.flags.end()};
}

// Command 0x0C answers the flag's new value, or 0xFF for a day the device does not keep.
std::vector<std::uint8_t> Rm270WriteFlag(DeviceState& device, std::span<const std::uint8_t> block) {
    // Bytes missing from a short block count as zero, so a block without a value clears the flag.
    // Any value other than zero is stored as 1.
    std::uint8_t day = block.size() > 1 ? block[1] : 0;
    std::uint8_t value = block.size() > 2 ? block[2] : 0;
    if (day >= kFlagCount)
        return {0xFF};
    device.flags[day] = value != 0 ? 1 : 0;
    return {device.flags[day]};
}

// Commands 0x04 to 0x09: one 64-byte sixth of the day's record; zeros for an unknown day.
std::vector<std::uint8_t> Rm270RecordBlock(const DeviceState& device,
                                           std::span<const std::uint8_t> block) {
    std::vector<std::uint8_t> reply(kReplyBlockLength, 0);
    if (block.size() < 2 || block[1] >= kRm270Days)
        return reply;
    auto record = Rm270Record(device.seed, block[1]);
    // Command 0x06 starts at byte 128 of the record. The switch in ExecuteRm270 lets only 0x04 to
    // 0x09 through, which keeps the offset between 0 and 320; a wider range there would read past
    // the sixth block.
    auto from = record.begin() + (block[0] - 0x04) * kReplyBlockLength;
    std::copy(from, from + kReplyBlockLength, reply.begin());
    return reply;
}

// The reply a whole command block leaves for the next feature reads; none for a command this
// model does not know, which then only ever answers "err=".
std::optional<std::vector<std::uint8_t>> ExecuteRm270(DeviceState& device,
                                                      std::span<const std::uint8_t> block) {
    switch (block[0]) {
        case 0x03:
            return Rm270SerialReply(device);
        case 0x0D:
            return Rm270Flags(device);
        case 0x0C:
            return Rm270WriteFlag(device, block);
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
            return Rm270RecordBlock(device, block);
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> ExecuteKt410(DeviceState& device,
                                                      std::span<const std::uint8_t> block) {
    switch (block[0]) {
        case 0x10:
            return Kt410SerialReply(device);
        case 0x0F: {
            // A short block leaves the rest of the serial block zero, as the zero-filled
            // working buffer of the sender would.
            device.kt410SerialBlock.fill(0);
            std::size_t count = std::min(block.size() - 1, kKt410SerialBlockLength);
            std::copy_n(block.begin() + 1, count, device.kt410SerialBlock.begin());
            // An empty reply is not the same as none: it tells the reads that the command is done,
            // so they answer zeros, whereas std::nullopt would make them answer "err=" from then
            // on.
            return std::vector<std::uint8_t>{};
        }
        case 0x05:
            return Kt410ClockReply(device);
        case 0x06:
            return Kt410DayBlock(device, block.size() > 1 ? block[1] : 0);
        default:
            return std::nullopt;
    }
}

// Runs one complete block, which is never empty because TakeDataInterfaceBytes ignores data until
// a positive length was announced; the model functions rely on that when they look at block[0].
void Execute(DeviceState& device, std::span<const std::uint8_t> block) {
    Exchange& exchange = device.exchange;
    exchange.reply =
        device.model == Model::RM270 ? ExecuteRm270(device, block) : ExecuteKt410(device, block);
    // So many data reads answer "err=" before the reply shows.
    exchange.busyLeft = device.knobs.busy;
    // Counts down once per executed command. With 1, the next command still takes effect and then
    // the device is gone, so its reply can no longer be fetched. Zero or a negative value never
    // triggers, and -1 marks a countdown that has run out.
    if (device.knobs.vanishAfter > 0 && --device.knobs.vanishAfter == 0) {
        device.knobs.vanishAfter = -1;
        device.plugged = false;
    }
}

void TakeHeader(DeviceState& device, std::span<const std::uint8_t> header,
                std::vector<std::string>& trace) {
    // A header without the magic changes nothing, not even a command block that is half collected.
    if (!std::equal(kHeaderMagic.begin(), kHeaderMagic.end(), header.begin()))
        return;
    Exchange& exchange = device.exchange;
    // The length is big-endian, unlike the numbers in the records: bytes 01 40 mean 320.
    int length = header[4] << 8 | header[5];
    switch (header[6]) {
        case kWrite:
            // A new write header starts the block over, so bytes collected for an unfinished
            // command are dropped. A length of zero announces nothing, and data reports after it
            // are ignored.
            exchange.commandExpected = length;
            exchange.commandBytes.clear();
            // The previous reply belongs to the previous command: should this block never
            // arrive whole, a read must not deliver the old answer as if it were the new one.
            exchange.reply.reset();
            exchange.busyLeft = 0;
            break;
        case kReset:
            exchange = Exchange{};
            break;
        case kRead:
            // The reply is already waiting; a host that asks for another length has the
            // command's reply length wrong, which the trace makes visible.
            if (exchange.reply && exchange.reply->size() != static_cast<std::size_t>(length))
                trace.push_back(MismatchLine(length, exchange.reply->size()));
            break;
        default:
            break;
    }
}

void TakeCommandInterfaceBytes(DeviceState& device, std::span<const std::uint8_t> payload,
                               std::vector<std::string>& trace) {
    // A header may be spread over several reports, so the bytes are kept in the exchange from call
    // to call until there are eight.
    auto& bytes = device.exchange.headerBytes;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (bytes.size() < kHeaderLength)
        return;
    // What follows the header in its last report is padding.
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + kHeaderLength);
    // Emptied before the header is acted on, whether or not it turns out valid, so the next report
    // always begins a new header.
    bytes.clear();
    TakeHeader(device, header, trace);
}

void TakeDataInterfaceBytes(DeviceState& device, std::span<const std::uint8_t> payload) {
    Exchange& exchange = device.exchange;
    if (exchange.commandExpected <= 0)
        return;  // no header announced these bytes
    // Takes only what the block still lacks. With 20 bytes announced and payloads of 8, the
    // reports contribute 8, 8 and 4 bytes, and the last 4 are dropped as padding.
    std::size_t missing = exchange.commandExpected - exchange.commandBytes.size();
    std::size_t count = std::min(missing, payload.size());
    exchange.commandBytes.insert(exchange.commandBytes.end(), payload.begin(),
                                 payload.begin() + count);
    if (exchange.commandBytes.size() < static_cast<std::size_t>(exchange.commandExpected))
        return;
    // The exchange is put back to expecting nothing before the command runs, so further data
    // reports are ignored until another write header arrives.
    std::vector<std::uint8_t> block = std::move(exchange.commandBytes);
    exchange.commandBytes.clear();
    exchange.commandExpected = 0;
    Execute(device, block);
}

// The length includes the leading report-ID byte, as do the sizes HandleOutputReport compares it
// with.
int OutputLength(const DeviceState& device, InterfaceKind kind) {
    return kind == InterfaceKind::Data ? device.knobs.dataOutputLength
                                       : device.knobs.commandOutputLength;
}

bool HasInterface(const DeviceState& device, InterfaceKind kind) {
    return kind == InterfaceKind::Data || device.knobs.commandInterface;
}

// The low two bits of a HID short item's prefix give the size of its data. For prefix 0x94, a
// value of 8 becomes 95 08 and 300 becomes 96 2C 01. Values above 0xFFFF do not fit this form.
void AppendItem(std::vector<std::uint8_t>& out, std::uint8_t prefix, unsigned value) {
    if (value <= 0xFF) {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(prefix | 1), static_cast<std::uint8_t>(value)});
    } else {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(prefix | 2), static_cast<std::uint8_t>(value & 0xFF),
                    static_cast<std::uint8_t>(value >> 8)});
    }
}

// One main item of 8-bit fields; the count leaves out the report-ID byte of the length.
void AppendReport(std::vector<std::uint8_t>& out, std::uint8_t mainItem, int lengthWithId) {
    if (lengthWithId < 2)
        return;                                                      // no such report
    AppendItem(out, 0x94, static_cast<unsigned>(lengthWithId - 1));  // Report Count
    out.insert(out.end(), {0x09, 0x00});                             // Usage (undefined)
    out.insert(out.end(), {mainItem, 0x02});                         // Data, Variable, Absolute
}

static_assert(std::size(kModels) == 2, "the simulator plays every model of the table");

// Anything other than RM270 is taken for the KT410, here as in Execute and SerialText. A third
// model would need a branch in each, which is why the assertion above pins the size of the table.
const TModelInfo& Info(Model model) {
    return model == Model::RM270 ? kRM270 : kKT410;
}

}  // namespace

std::string_view ModelName(Model model) {
    return Info(model).Name;
}

std::optional<Model> ModelFromName(std::string_view name) {
    const TModelInfo* model = ModelByName(name);
    if (model == nullptr)
        return std::nullopt;
    // The cast holds only while each Number in the model table equals the value of its Model
    // enumerator.
    return static_cast<Model>(model->Number);
}

std::uint16_t VendorId(Model model) {
    return Info(model).VendorID;
}

std::uint16_t ProductId(Model model) {
    return Info(model).ProductID;
}

// Seed 42 gives the RM270 serial RM2700000000042; ten digits are enough for any 32-bit seed, and
// the buffer adds the terminator. The KT410 block starts the same for every seed, so only the
// activity records of such devices differ until a serial is written.
DeviceState MakeDevice(Model model, std::uint32_t seed) {
    DeviceState device;
    device.model = model;
    device.seed = seed;
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(seed));
    device.rm270Serial = model == Model::RM270 ? "RM270" + std::string(digits) : "";
    device.kt410SerialBlock = FactoryKt410Block();
    return device;
}

// Places nine hex digits so that they read back in order when the halves are swapped on the way
// out. For "123456789" bytes 4, 3 and 2 become 10, 32 and 54, and bytes 15, 14 and 13 become 60,
// 87 and 09. Any other length or a character that is no hex digit gives std::nullopt.
std::optional<std::array<std::uint8_t, kKt410SerialBlockLength>> Kt410SerialBlockFor(
    std::string_view digits) {
    if (digits.size() != 9)
        return std::nullopt;
    std::array<int, 10> c{};  // c[1] to c[9], as the application names them
    for (int k = 1; k <= 9; ++k) {
        c[k] = HexValue(digits[k - 1]);
        if (c[k] < 0)
            return std::nullopt;
    }
    auto pair = [](int high, int low) { return static_cast<std::uint8_t>(high << 4 | low); };
    auto block = FactoryKt410Block();
    block[2] = pair(c[5], c[4]);
    block[3] = pair(c[3], c[2]);
    block[4] = pair(c[1], 0);
    block[13] = pair(0, c[9]);
    block[14] = pair(c[8], c[7]);
    block[15] = pair(c[6], 0);
    return block;
}

// Decodes the bytes as they are sent, so the text depends on swapSerialHalves. With the swap, the
// block made from "123456789" arrives as 01 23 45 06 78 90 in the order used here, which joins to
// "1234567890".
std::string Kt410SerialAsRead(const DeviceState& device) {
    std::vector<std::uint8_t> r = Kt410SerialReply(device);
    std::string text = Hex(r[4], r[4] >= 0x10) + Hex(r[3], true) + Hex(r[2], true) +
                       Hex(r[15], r[15] >= 0x10) + Hex(r[14], true) + Hex(r[13], r[13] >= 0x10);
    // Byte 13 holds one digit and a zero half. After the swap a last digit of 9 arrives as 0x90
    // and prints as two characters, so the surplus one at index 9 is removed. A last digit of 0
    // prints as one character, and the nine-character text stays as it is.
    if (text.size() >= 10)
        text.erase(9, 1);
    return text;
}

// Accepts printable ASCII, space included, and also the empty text.
bool IsValidRm270Serial(std::string_view text) {
    return text.size() <= kRm270SerialLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string SerialText(const DeviceState& device) {
    return device.model == Model::RM270 ? device.rm270Serial : Kt410SerialAsRead(device);
}

// The hourly figures at bytes 16 to 63 and the total are sums of the same ten-minute figures that
// fill bytes 64 to 351, so the three levels always agree. The same seed and day give the same
// record, which lets the six blocks be fetched by separate commands and still fit together.
std::array<std::uint8_t, kRm270RecordLength> Rm270Record(std::uint32_t seed, int dayIndex) {
    std::array<int, 144> tenMinutes = TenMinuteDay(seed, dayIndex, 0x270);
    std::array<std::uint8_t, kRm270RecordLength> record{};
    std::uint32_t total = 0;
    int activeMinutes = 0;
    for (int i = 0; i < 144; ++i) {
        total += tenMinutes[i];
        // A slot counts as ten active minutes from 100 steps on, so a slot of 99 adds nothing.
        if (tenMinutes[i] >= 100)
            activeMinutes += 10;
        PutLittleEndian(record, 64 + 2 * i, tenMinutes[i], 2);
    }
    for (int hour = 0; hour < 24; ++hour) {
        std::uint32_t hourly = 0;
        for (int i = 0; i < 6; ++i)
            hourly += tenMinutes[hour * 6 + i];
        PutLittleEndian(record, 16 + 2 * hour, hourly, 2);
    }
    record[0] = 0x01;  // layout version
    record[1] = static_cast<std::uint8_t>(dayIndex);
    PutLittleEndian(record, 2, activeMinutes, 2);
    PutLittleEndian(record, 4, total, 4);
    PutLittleEndian(record, 8, DistanceMetres(total), 4);
    PutLittleEndian(record, 12, CaloriesTenths(total), 4);
    return record;
}

// A coarser record than the RM270's: twelve two-hour figures of one byte each, beside an exact
// total.
std::array<std::uint8_t, kKt410RecordLength> Kt410Record(std::uint32_t seed, int slot) {
    std::array<int, 144> tenMinutes = TenMinuteDay(seed, slot, 0x410);
    std::array<std::uint8_t, kKt410RecordLength> record{};
    std::uint32_t total = 0;
    for (int twoHours = 0; twoHours < 12; ++twoHours) {
        std::uint32_t steps = 0;
        for (int i = 0; i < 12; ++i)
            steps += tenMinutes[twoHours * 12 + i];
        total += steps;
        // Stored in units of 32 steps, rounded down: 1000 steps give 31. The present bands allow
        // at most 12 * 260 = 3120 steps in two hours, or 97 units, so the cap matters only if they
        // grow.
        record[12 + twoHours] = static_cast<std::uint8_t>(std::min<std::uint32_t>(steps / 32, 255));
    }
    record[0] = 0x01;  // layout version
    record[1] = static_cast<std::uint8_t>(slot);
    PutLittleEndian(record, 2, total, 4);
    PutLittleEndian(record, 6, DistanceMetres(total), 4);
    // Whole kilocalories here, where the RM270 record keeps tenths.
    PutLittleEndian(record, 10, CaloriesTenths(total) / 10, 2);
    return record;
}

std::vector<std::uint8_t> ReportDescriptor(const DeviceState& device, InterfaceKind kind) {
    // The maximum takes two data bytes because a single FF would be read as -1. No report ID is
    // declared, which is why both handlers insist on a zero first byte.
    std::vector<std::uint8_t> out = {
        0x05,
        0x01,  // Usage Page (Generic Desktop)
        0x09,
        kind == InterfaceKind::Data ? std::uint8_t{0x00}  // Usage (data: 0, command: 3)
                                    : std::uint8_t{0x03},
        0xA1,
        0x01,  // Collection (Application)
        0x15,
        0x00,  // Logical Minimum (0)
        0x26,
        0xFF,
        0x00,  // Logical Maximum (255)
        0x75,
        0x08,  // Report Size (8)
    };
    AppendReport(out, 0x81, 9);  // Input: the device never sends one, but HID wants it
    AppendReport(out, 0x91, OutputLength(device, kind));
    AppendReport(out, 0xB1, device.knobs.featureLength);
    out.push_back(0xC0);  // End Collection
    return out;
}

// Refusals come before the trace line and any change of state, so a refused report leaves no mark.
// The size must match exactly, and that check comes first so that report[0] is looked at only in a
// report of the right size.
bool HandleOutputReport(DeviceState& device, InterfaceKind kind,
                        std::span<const std::uint8_t> report, std::vector<std::string>& trace) {
    if (!device.plugged || !HasInterface(device, kind) || device.knobs.failWrites)
        return false;
    if (report.size() != static_cast<std::size_t>(OutputLength(device, kind)) || report[0] != 0) {
        return false;
    }
    // Traced before it is handled, so a mismatch line from TakeHeader follows the report that
    // caused it.
    trace.push_back(TraceLine("out", kind, report));
    std::span<const std::uint8_t> payload = report.subspan(1);
    if (kind == InterfaceKind::Command) {
        TakeCommandInterfaceBytes(device, payload, trace);
    } else {
        TakeDataInterfaceBytes(device, payload);
    }
    // Like vanishAfter but counted in accepted reports on either interface, so the device can
    // disappear in the middle of a header or block. The report that ends the countdown is still
    // handled and returns true.
    if (device.knobs.vanishAfterReports > 0 && --device.knobs.vanishAfterReports == 0) {
        device.knobs.vanishAfterReports = -1;
        device.plugged = false;
    }
    return true;
}

bool HandleFeatureRequest(DeviceState& device, InterfaceKind kind, std::span<std::uint8_t> buffer,
                          std::vector<std::string>& trace) {
    if (!device.plugged || !HasInterface(device, kind))
        return false;
    if (buffer.empty() || buffer[0] != 0)
        return false;  // the device numbers no reports
    // Like hidraw, a longer buffer is filled only as far as the feature report goes.
    std::size_t length =
        std::min(buffer.size(), static_cast<std::size_t>(device.knobs.featureLength));
    // The whole buffer is cleared, beyond the report length too, so a short reply is followed by
    // zeros and nothing of the caller's old content remains. A read on the command interface
    // returns only these zeros.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::span<std::uint8_t> answer = buffer.subspan(1, length - 1);
    Exchange& exchange = device.exchange;
    if (kind == InterfaceKind::Data) {
        // No reply means no finished command or an unknown one, and then "err=" does not run out.
        // With busyLeft at 2 and a reply waiting, two reads answer "err=" and the third delivers.
        if (!exchange.reply || exchange.busyLeft > 0) {
            std::copy_n(kBusyMarker.begin(), std::min(answer.size(), kBusyMarker.size()),
                        answer.begin());
            if (exchange.busyLeft > 0)
                --exchange.busyLeft;
        } else {
            // Reading does not use up the reply: each read starts again at its first byte until a
            // write header or a reset discards it. What exceeds the feature report is cut off.
            std::copy_n(exchange.reply->begin(), std::min(answer.size(), exchange.reply->size()),
                        answer.begin());
        }
    }
    trace.push_back(TraceLine("feature", kind, buffer.first(length)));
    return true;
}

std::string MismatchLine(int asked, std::size_t replyLength) {
    return std::string(kMismatchTraceWord) + " read header asks " + std::to_string(asked) +
           " bytes, the reply has " + std::to_string(replyLength);
}

// The report-ID byte is part of the line: a data report of 00 05 gives "out data 00 05".
std::string TraceLine(std::string_view direction, InterfaceKind kind,
                      std::span<const std::uint8_t> bytes) {
    std::string line(direction);
    line += kind == InterfaceKind::Data ? " data" : " command";
    for (std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
    }
    return line;
}

}  // namespace sim
