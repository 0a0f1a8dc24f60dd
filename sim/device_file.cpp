/*
 * Turns a DeviceState into JSON text and back, and changes single fields of it from KEY=VALUE
 * settings. ToDeviceFileText appends the text straight into one string through ObjectText, while
 * FromDeviceFileText parses a JSON tree and passes it down through ReadDevice, ReadKnobs and
 * ReadExchange, stopping at the first failure with a reason in `error`. DeviceFileGeneration reads
 * only the start of the text, so it depends on the exact layout and member order the writer
 * produces. ApplySetting and SettingsHelp share one table, which pairs each key with its help text
 * and its checking function.
 */
#include "sim/device_file.h"

#include <charconv>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace sim {

namespace {

using json = nlohmann::ordered_json;  // keys in the order written, for people reading them

// Written by ToDeviceFileText and demanded by ReadDevice. The same number stands as a literal
// inside kGenerationPrefix, so the two must change together or DeviceFileGeneration stops
// recognising newly written text.
constexpr int kFormat = 1;
// How every text that ToDeviceFileText writes begins, up to the generation's digits.
constexpr std::string_view kGenerationPrefix = "{\n  \"format\": 1,\n  \"generation\": ";
// Upper bound, inclusive, of the three report length settings in Settings().
constexpr int kMaxReportLength = 1024;

// Gives two lowercase digits per byte, high half first, so 0xA5 becomes "a5". An empty span gives
// an empty string, which FromHex turns back into an empty vector.
std::string ToHex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Inverse of ToHex that also takes uppercase digits, since from_chars accepts both. Empty text is
// valid and gives an empty vector, not std::nullopt.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text) {
    // Refusing an odd length first also keeps the two-character steps below inside the text.
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t byte = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // from_chars succeeds on a valid first digit alone: for "4g" it returns 4 and stops at the
        // 'g'. Only the check of `end` shows that both characters were digits.
        if (ec != std::errc{} || end != text.data() + i + 2)
            return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

// One '1' or '0' per day index from `first` up to kFlagCount. The device file passes 0 to hold
// every flag; ShowText passes 1 and shows index 0 apart, matching the "flags" and "flag_today"
// settings.
std::string FlagText(const DeviceState& device, std::size_t first) {
    std::string text;
    for (std::size_t day = first; day < kFlagCount; ++day)
        text += device.flags[day] ? '1' : '0';
    return text;
}

// A JSON object written as text the way nlohmann's dump(2) lays it out, member by member.
// The device file is written at nearly every report, and building a JSON tree for each write
// cost more than everything else the simulated device does for the report.
class ObjectText {
  public:
    // The opening brace goes out at construction, so creating the object is itself a write and its
    // place in the sequence matters. The string is held by reference and must outlive this object.
    ObjectText(std::string& out, std::size_t indent) : out_(out), indent_(indent) { out_ += '{'; }

    template <typename Integer>
    void Number(std::string_view key, Integer value) {
        Key(key);
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        static_cast<void>(ec);  // 24 characters hold every 64-bit integer
        // to_chars writes no terminating zero, so the end pointer it returns is what bounds the
        // digits.
        out_.append(digits, end);
    }
    void Bool(std::string_view key, bool value) {
        Key(key);
        out_ += value ? "true" : "false";
    }
    void Null(std::string_view key) {
        Key(key);
        out_ += "null";
    }
    void String(std::string_view key, std::string_view value) {
        Key(key);
        Quoted(value);
    }
    // Writes the key, then hands back a child that appends to the same string. The child must be
    // finished with End() before the parent writes again, or the parent's next member lands inside
    // it. With the root at indent 0, the child's members stand at 4 spaces and its closing brace
    // at 2.
    ObjectText Object(std::string_view key) {
        Key(key);
        return ObjectText(out_, indent_ + 2);
    }
    // Nothing closes the object on destruction; leaving this call out leaves the JSON without its
    // brace.
    void End() {
        out_ += '\n';
        out_.append(indent_, ' ');
        out_ += '}';
    }

  private:
    void Key(std::string_view key) {
        // The comma is written before a member rather than after it, so the last member needs no
        // special case and no trailing comma can appear.
        out_ += first_ ? "\n" : ",\n";
        first_ = false;
        out_.append(indent_ + 2, ' ');
        Quoted(key);
        out_ += ": ";
    }
    // Escaped as nlohmann escapes: quote, backslash and the control characters.
    void Quoted(std::string_view text) {
        out_ += '"';
        for (const char c : text) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    // Where char is signed, the bytes of a UTF-8 sequence are negative and would
                    // count as below 0x20 without the cast. With it they pass through unchanged.
                    if (static_cast<unsigned char>(c) < 0x20) {
                        static const char hex[] = "0123456789abcdef";
                        out_ += "\\u00";
                        out_ += hex[(c >> 4) & 0x0F];
                        out_ += hex[c & 0x0F];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    std::string& out_;
    std::size_t indent_;
    bool first_ = true;
};

// Builds the knobs for ShowText. nlohmann makes an object of a list whose items are all pairs
// starting with a string. The key names are repeated in ToDeviceFileText, ReadKnobs and
// Settings(), so a new knob has to be added in each.
json KnobsJson(const Knobs& k) {
    return {{"busy", k.busy},
            {"vanish_after", k.vanishAfter},
            {"vanish_after_reports", k.vanishAfterReports},
            {"fail_writes", k.failWrites},
            {"refuse_open", k.refuseOpen},
            {"swap_serial", k.swapSerialHalves},
            {"command_interface", k.commandInterface},
            {"data_output_length", k.dataOutputLength},
            {"command_output_length", k.commandOutputLength},
            {"feature_length", k.featureLength}};
}

// Accepts the text only if all of it is a decimal number that fits an int. "12x" fails because
// parsing stops before the end, and " 5" or "+5" fail because from_chars skips no spaces and takes
// no plus sign.
std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The match is exact and case matters: "on" gives true, while "On" or an empty value gives
// std::nullopt.
std::optional<bool> ParseBool(std::string_view text) {
    if (text == "1" || text == "true" || text == "on")
        return true;
    if (text == "0" || text == "false" || text == "off")
        return false;
    return std::nullopt;
}

using Apply = std::function<bool(DeviceState&, std::string_view, std::string&)>;

// Makes a setter for one int knob with both bounds inclusive. The lambda captures by value because
// it lives on in the settings table after this function has returned. For feature_length, with
// bounds 2 and 1024, "2" is stored and "1" is refused.
Apply IntSetting(int Knobs::*field, int low, int high) {
    return [=](DeviceState& d, std::string_view value, std::string& error) {
        auto number = ParseInt(value);
        if (!number || *number < low || *number > high) {
            error =
                "wants a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            return false;
        }
        d.knobs.*field = *number;
        return true;
    };
}

// A countdown knob: "off" or -1 switches it off, N from 1 on arms it.
Apply CountdownSetting(int Knobs::*field) {
    return [=](DeviceState& d, std::string_view value, std::string& error) {
        // "off" and "-1" both end up as -1, "3" as 3. "0", "-2" and text that is no number are
        // refused by the next check.
        auto number = value == "off" ? std::optional<int>(-1) : ParseInt(value);
        if (!number || *number == 0 || *number < -1) {
            error = "wants a count from 1 on, or off";
            return false;
        }
        d.knobs.*field = *number;
        return true;
    };
}

// Like IntSetting, but for a bool knob; the accepted words are those of ParseBool.
Apply BoolSetting(bool Knobs::*field) {
    return [=](DeviceState& d, std::string_view value, std::string& error) {
        auto flag = ParseBool(value);
        if (!flag) {
            error = "wants 0 or 1";
            return false;
        }
        d.knobs.*field = *flag;
        return true;
    };
}

// The device's current model decides which form the serial must have and which field receives it.
// The other model's serial field is left as it was.
bool SetSerial(DeviceState& d, std::string_view value, std::string& error) {
    if (d.model == Model::RM270) {
        if (!IsValidRm270Serial(value)) {
            error = "an RM270 serial is at most 15 printable ASCII characters";
            return false;
        }
        d.rm270Serial = std::string(value);
        return true;
    }
    // The nine digits are not stored as text: Kt410SerialBlockFor turns them into the block that
    // the device state keeps, and an empty result means the value was refused.
    auto block = Kt410SerialBlockFor(value);
    if (!block) {
        error = "a KT410 serial is nine digits";
        return false;
    }
    d.kt410SerialBlock = *block;
    return true;
}

// Character i goes to flags[i + 1], so "10000000000000" sets day 1 and clears days 2 to 14. Index
// 0 is not touched here; SetTodayFlag changes it. This differs from "flags" in the device file,
// which includes index 0.
bool SetFlags(DeviceState& d, std::string_view value, std::string& error) {
    if (value.size() != kFlagCount - 1 || value.find_first_not_of("01") != value.npos) {
        error = "wants fourteen characters 0 or 1, day 1 first";
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i)
        d.flags[i + 1] = value[i] == '1';
    return true;
}

bool SetTodayFlag(DeviceState& d, std::string_view value, std::string& error) {
    auto flag = ParseBool(value);
    if (!flag) {
        error = "wants 0 or 1";
        return false;
    }
    d.flags[0] = *flag;
    return true;
}

// Takes 0 to 15 inclusive and stores the number whatever the model is.
bool SetDayNumber(DeviceState& d, std::string_view value, std::string& error) {
    auto number = ParseInt(value);
    if (!number || *number < 0 || *number > 15) {
        error = "wants a day number from 0 to 15";
        return false;
    }
    d.dayNumber = *number;
    return true;
}

// Parses by itself instead of through ParseInt, since the upper half of the 32-bit range does not
// fit an int. For an unsigned target from_chars accepts no minus sign, so "-1" is refused rather
// than wrapped round.
bool SetSeed(DeviceState& d, std::string_view value, std::string& error) {
    std::uint32_t seed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) {
        error = "wants a whole number from 0 to 4294967295";
        return false;
    }
    d.seed = seed;
    return true;
}

// One row of the settings table. The apply function returns false with a reason that does not name
// the key; ApplySetting puts the key in front.
struct Setting {
    const char* key;
    const char* help;
    Apply apply;
};

// Built once, on the first call, and shared afterwards by ApplySetting and SettingsHelp. The order
// of the rows is the order of the help text, and a row added here is both accepted and listed
// without further changes.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = {
        {"busy", "N: answer \"err=\" N times before each reply",
         IntSetting(&Knobs::busy, 0, 1000000)},
        {"vanish_after", "N|off: leave the bus right after the N-th next command block",
         CountdownSetting(&Knobs::vanishAfter)},
        {"vanish_after_reports", "N|off: leave the bus right after the N-th next output report",
         CountdownSetting(&Knobs::vanishAfterReports)},
        {"fail_writes", "0|1: refuse every output report", BoolSetting(&Knobs::failWrites)},
        {"refuse_open", "0|1: opening fails, as when another program holds the device",
         BoolSetting(&Knobs::refuseOpen)},
        {"swap_serial", "0|1: KT410 reads its serial bytes back with their halves exchanged",
         BoolSetting(&Knobs::swapSerialHalves)},
        {"command_interface", "0|1: whether the command collection exists",
         BoolSetting(&Knobs::commandInterface)},
        {"data_output_length", "N: output report bytes of the data interface, ID included",
         IntSetting(&Knobs::dataOutputLength, 0, kMaxReportLength)},
        {"command_output_length", "N: output report bytes of the command interface",
         IntSetting(&Knobs::commandOutputLength, 0, kMaxReportLength)},
        {"feature_length", "N: feature report bytes, ID included",
         IntSetting(&Knobs::featureLength, 2, kMaxReportLength)},
        {"serial", "TEXT: RM270 serial text, or KT410 nine digits as the application writes them",
         SetSerial},
        {"flags", "BITS: fourteen 0/1, day 1 first (RM270)", SetFlags},
        {"flag_today", "0|1: the upload flag of day index 0 (RM270)", SetTodayFlag},
        {"day_number", "N: KT410 current day number, 0 to 15", SetDayNumber},
        {"seed", "N: the seed the day records are made from", SetSeed},
    };
    return settings;
}

// Tells whether a JSON number is a whole number that T can hold, before any conversion takes
// place. For T = int, 3000000000 is refused because it exceeds 2147483647; for a 32-bit unsigned T
// it fits.
template <typename T>
bool FitsInteger(const json& value) {
    // Must be asked first: is_number_integer is also true for unsigned values, and one above the
    // signed 64-bit range would be misread as negative by the branch below.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    }
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        // The `number < 0` test keeps a negative value away from the unsigned cast, where -1 would
        // become 18446744073709551615 and fail the upper bound even for a signed T. For an
        // unsigned T the minimum is 0, so -1 already fails here.
        return number >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
               (number < 0 || static_cast<std::uint64_t>(number) <=
                                  static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    }
    return false;  // a float, a string, ...
}

// Reads one required member into `into`, which keeps its old value when the member is missing or
// unsuitable. A whole number written as 2.0 is refused too, because the parser stores it as a
// float.
template <typename T>
bool Take(const json& object, const char* key, T& into, std::string& error) {
    auto it = object.find(key);
    if (it == object.end()) {
        error = std::string("missing \"") + key + "\"";
        return false;
    }
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        // nlohmann converts any number, and a float beyond the type's range is undefined
        // behaviour; a device file holds whole numbers in range or is damaged.
        if (!FitsInteger<T>(*it)) {
            error = std::string("\"") + key + "\" is not a whole number in range";
            return false;
        }
    }
    try {
        // For strings and bools the type check is nlohmann's own: get throws on a mismatch, and
        // the catch turns that into an error text, so a damaged file is reported by return value.
        into = it->get<T>();
    } catch (const json::exception&) {
        error = std::string("\"") + key + "\" has the wrong type";
        return false;
    }
    return true;
}

// Reads the member as a string first, so a missing key or wrong type gets the message from Take
// and only bad digits get the one below.
bool TakeHex(const json& object, const char* key, std::vector<std::uint8_t>& into,
             std::string& error) {
    std::string text;
    if (!Take(object, key, text, error))
        return false;
    auto bytes = FromHex(text);
    if (!bytes) {
        error = std::string("\"") + key + "\" is not hexadecimal";
        return false;
    }
    into = std::move(*bytes);
    return true;
}

// The && chain stops at the first bad member, so `error` names that one and the members after it
// are not read.
bool ReadKnobs(const json& object, Knobs& k, std::string& error) {
    return Take(object, "busy", k.busy, error) &&
           Take(object, "vanish_after", k.vanishAfter, error) &&
           Take(object, "vanish_after_reports", k.vanishAfterReports, error) &&
           Take(object, "fail_writes", k.failWrites, error) &&
           Take(object, "refuse_open", k.refuseOpen, error) &&
           Take(object, "swap_serial", k.swapSerialHalves, error) &&
           Take(object, "command_interface", k.commandInterface, error) &&
           Take(object, "data_output_length", k.dataOutputLength, error) &&
           Take(object, "command_output_length", k.commandOutputLength, error) &&
           Take(object, "feature_length", k.featureLength, error);
}

bool ReadExchange(const json& object, Exchange& e, std::string& error) {
    if (!TakeHex(object, "header_bytes", e.headerBytes, error) ||
        !Take(object, "command_expected", e.commandExpected, error) ||
        !TakeHex(object, "command_bytes", e.commandBytes, error) ||
        !Take(object, "busy_left", e.busyLeft, error)) {
        return false;
    }
    // The reply is the one optional part: a missing or null member leaves e.reply without a value.
    // An empty string is different, as it gives a reply that is present but has no bytes, and
    // ToDeviceFileText keeps the two apart in the same way.
    auto reply = object.find("reply");
    if (reply == object.end() || reply->is_null())
        return true;
    std::vector<std::uint8_t> bytes;
    if (!TakeHex(object, "reply", bytes, error))
        return false;
    e.reply = std::move(bytes);
    return true;
}

// Fills `d` as it goes, so after a failure it may be partly written. The caller must drop it then,
// as FromDeviceFileText does.
bool ReadDevice(const json& root, DeviceState& d, std::string& error) {
    int format = 0;
    std::string model, serialBlock, flags;
    std::vector<std::uint8_t> block;
    // The format is checked before the other members, so a file in another format is reported as
    // such and not as one with missing members.
    if (!Take(root, "format", format, error))
        return false;
    if (format != kFormat) {
        error = "unknown format " + std::to_string(format);
        return false;
    }
    if (!Take(root, "model", model, error) || !Take(root, "plugged", d.plugged, error) ||
        !Take(root, "plug_generation", d.plugGeneration, error) ||
        !Take(root, "seed", d.seed, error) || !Take(root, "rm270_serial", d.rm270Serial, error) ||
        !TakeHex(root, "kt410_serial_block", block, error) || !Take(root, "flags", flags, error) ||
        !Take(root, "day_number", d.dayNumber, error)) {
        return false;
    }
    auto parsedModel = ModelFromName(model);
    if (!parsedModel) {
        error = "unknown model \"" + model + "\"";
        return false;
    }
    d.model = *parsedModel;
    // These lengths must be checked before the copy and the loop below: a longer block would be
    // copied past the expected length, and a shorter flags text would be read past its end.
    if (block.size() != kKt410SerialBlockLength || flags.size() != kFlagCount ||
        flags.find_first_not_of("01") != flags.npos || !IsValidRm270Serial(d.rm270Serial)) {
        error = "serial or flags of the wrong size";
        return false;
    }
    std::copy(block.begin(), block.end(), d.kt410SerialBlock.begin());
    for (std::size_t i = 0; i < kFlagCount; ++i)
        d.flags[i] = flags[i] == '1';
    // If either value is not an object, its reader fails with a missing member, because nlohmann's
    // find returns end() for anything else.
    auto knobs = root.find("knobs");
    auto exchange = root.find("exchange");
    if (knobs == root.end() || exchange == root.end()) {
        error = "missing \"knobs\" or \"exchange\"";
        return false;
    }
    return ReadKnobs(*knobs, d.knobs, error) && ReadExchange(*exchange, d.exchange, error);
}

}  // namespace

// The member order matters at the start: format and generation must stay first, in this order,
// because DeviceFileGeneration compares the text with kGenerationPrefix. Another member must
// follow them, since that function also expects a comma after the digits.
std::string ToDeviceFileText(const DeviceState& d, std::uint64_t generation) {
    const Exchange& e = d.exchange;
    std::string text;
    // Room for a typical text in one allocation; a longer one still grows the string as usual.
    text.reserve(1024);
    ObjectText root(text, 0);
    root.Number("format", kFormat);
    root.Number("generation", generation);
    root.String("model", ModelName(d.model));
    root.Bool("plugged", d.plugged);
    root.Number("plug_generation", d.plugGeneration);
    root.Number("seed", d.seed);
    root.String("rm270_serial", d.rm270Serial);
    root.String("kt410_serial_block", ToHex(d.kt410SerialBlock));
    root.String("flags", FlagText(d, 0));
    root.Number("day_number", d.dayNumber);
    {
        // The child object writes into the same string as root, so it is ended within this block
        // before root adds its next member.
        ObjectText knobs = root.Object("knobs");
        const Knobs& k = d.knobs;
        knobs.Number("busy", k.busy);
        knobs.Number("vanish_after", k.vanishAfter);
        knobs.Number("vanish_after_reports", k.vanishAfterReports);
        knobs.Bool("fail_writes", k.failWrites);
        knobs.Bool("refuse_open", k.refuseOpen);
        knobs.Bool("swap_serial", k.swapSerialHalves);
        knobs.Bool("command_interface", k.commandInterface);
        knobs.Number("data_output_length", k.dataOutputLength);
        knobs.Number("command_output_length", k.commandOutputLength);
        knobs.Number("feature_length", k.featureLength);
        knobs.End();
    }
    {
        ObjectText exchange = root.Object("exchange");
        exchange.String("header_bytes", ToHex(e.headerBytes));
        exchange.Number("command_expected", e.commandExpected);
        exchange.String("command_bytes", ToHex(e.commandBytes));
        if (e.reply)
            exchange.String("reply", ToHex(*e.reply));
        else
            exchange.Null("reply");
        exchange.Number("busy_left", e.busyLeft);
        exchange.End();
    }
    root.End();
    // Added after the closing brace; the parser skips trailing white space, so it does not disturb
    // reading.
    text += '\n';
    return text;
}

std::optional<DeviceState> FromDeviceFileText(std::string_view text, std::string& error,
                                              std::uint64_t* generation) {
    // With exceptions switched off, malformed text gives a discarded value, which the next check
    // catches together with valid JSON that is not an object, such as a bare number.
    json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    DeviceState device;
    if (!ReadDevice(root, device, error))
        return std::nullopt;
    std::uint64_t counted = 0;
    // Only a missing counter counts as 0. One that is present but negative, fractional or too
    // large makes the whole read fail.
    if (root.contains("generation") && !Take(root, "generation", counted, error))
        return std::nullopt;
    // Set only once everything has been read, so the caller's variable stays as it was on failure.
    if (generation != nullptr)
        *generation = counted;
    return device;
}

// For text that starts with the prefix and goes on with `42,` the result is 42. No JSON parsing is
// done, and the rest of the text is not checked, so a result does not mean the file is valid.
std::optional<std::uint64_t> DeviceFileGeneration(std::string_view text) {
    if (!text.starts_with(kGenerationPrefix))
        return std::nullopt;
    text.remove_prefix(kGenerationPrefix.size());
    std::uint64_t generation = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), generation);
    // The digits end the line; anything else is not the layout written here.
    if (ec != std::errc{} || end == text.data() || end == text.data() + text.size() || *end != ',')
        return std::nullopt;
    return generation;
}

// This text is for display and cannot be read back by FromDeviceFileText: it has no format member,
// and its flags start at day 1.
std::string ShowText(const DeviceState& d) {
    json root = {{"model", ModelName(d.model)}, {"serial", SerialText(d)},
                 {"flags", FlagText(d, 1)},     {"flag_today", d.flags[0] != 0},
                 {"day_number", d.dayNumber},   {"seed", d.seed},
                 {"plugged", d.plugged},        {"knobs", KnobsJson(d.knobs)}};
    return root.dump(2) + "\n";
}

bool ApplySetting(DeviceState& device, std::string_view key, std::string_view value,
                  std::string& error) {
    for (const Setting& setting : Settings()) {
        if (key != setting.key)
            continue;
        // The setting works on a copy that replaces the device only on success, so a setter that
        // fails halfway would still leave the caller's device unchanged.
        DeviceState changed = device;
        std::string reason;
        if (!setting.apply(changed, value, reason)) {
            error = std::string(key) + ": " + reason;
            return false;
        }
        device = std::move(changed);
        return true;
    }
    // Reached only when no row of the table has this key, since a matching row returns either way.
    error = "unknown key \"" + std::string(key) + "\"";
    return false;
}

// Makes one line per row, indented by two spaces, with the key joined to its help text by '=', as
// in "  fail_writes=0|1: refuse every output report".
std::string SettingsHelp() {
    std::string text;
    for (const Setting& setting : Settings()) {
        text += "  " + std::string(setting.key) + "=" + setting.help + "\n";
    }
    return text;
}

}  // namespace sim
