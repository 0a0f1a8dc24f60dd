/*
 * Turns the bytes of a HID report descriptor into one Capabilities for each top-level collection.
 * Run walks the bytes item by item: Step decodes an item and returns where the next one starts,
 * and Apply either updates the state that later items inherit or acts on a main item. Field sizes
 * gather in bits per report kind and report ID, and become byte lengths and report IDs only after
 * the last item. A single malformed item fails the whole parse, so no partial result is returned.
 * Parser state is never reset, so each parse uses a new Parser.
 */
#include "rmdll/hid/descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace rmdll::hid {

namespace {

enum class ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Main item tags.
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kFeature = 0xB;
constexpr std::uint8_t kEndCollection = 0xC;

// Global item tags.
constexpr std::uint8_t kUsagePage = 0x0;
constexpr std::uint8_t kReportSize = 0x7;
constexpr std::uint8_t kReportId = 0x8;
constexpr std::uint8_t kReportCount = 0x9;
constexpr std::uint8_t kPush = 0xA;
constexpr std::uint8_t kPop = 0xB;

constexpr std::uint8_t kUsage = 0x0;

// A byte length must fit the 16-bit fields of the capabilities, report-ID byte included.
constexpr std::uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;

// The state that Push saves and Pop restores as a whole. reportId stays 0 until a report ID item
// arrives, so the fields of a device without IDs all gather under key 0.
struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// One decoded short item. dataSize is kept beside value because a usage of four bytes is read
// differently from a shorter one with the same number.
struct Item {
    ItemType type;
    std::uint8_t tag;
    std::size_t dataSize;
    std::uint32_t value;
};

// Bits per report ID for input, output and feature reports.
using ReportBits = std::map<std::uint32_t, std::uint64_t>;

// Report IDs are one byte on the wire, and 0 stands for "no ID".
constexpr std::uint32_t kMaxReportId = 0xFF;

// The usage page and usage in caps are set when the collection opens, the lengths and IDs only at
// the end of Run. bits is indexed 0 for input, 1 for output and 2 for feature, matching the
// arguments ApplyMain gives AddField.
struct Collection {
    Capabilities caps;
    ReportBits bits[3];
};

class Parser {
  public:
    std::optional<std::vector<Capabilities>> Run(std::span<const std::uint8_t> descriptor) {
        std::size_t offset = 0;
        while (offset < descriptor.size()) {
            const std::optional<std::size_t> next = Step(descriptor, offset);
            if (!next) {
                return std::nullopt;
            }
            offset = *next;
        }
        // A collection still open at the end means the descriptor was cut short or unbalanced.
        if (depth_ != 0 || collections_.empty()) {
            return std::nullopt;
        }
        std::vector<Capabilities> result;
        result.reserve(collections_.size());
        for (Collection& collection : collections_) {
            Capabilities& caps = collection.caps;
            caps.inputReportByteLength = ByteLength(collection.bits[0]);
            caps.outputReportByteLength = ByteLength(collection.bits[1]);
            caps.featureReportByteLength = ByteLength(collection.bits[2]);
            caps.outputReportId = LongestReportId(collection.bits[1]);
            caps.featureReportId = LongestReportId(collection.bits[2]);
            result.push_back(caps);
        }
        return result;
    }

  private:
    // Returns the offset of the next item, or nullopt when this one is malformed.
    std::optional<std::size_t> Step(std::span<const std::uint8_t> d, std::size_t offset) {
        const std::uint8_t prefix = d[offset];
        if (prefix == kLongItemPrefix) {
            // Long items (no standard ones exist) are skipped: prefix, size, tag, data.
            if (d.size() - offset < 3) {
                return std::nullopt;
            }
            const std::size_t length = 3u + d[offset + 1];
            if (d.size() - offset < length) {
                return std::nullopt;
            }
            return offset + length;
        }
        // The low two bits are a size code in which 3 means four bytes. Prefix 0x06 gives two data
        // bytes, type 1 (Global) and tag 0 (usage page).
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (d.size() - offset - 1 < dataSize) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < dataSize; ++k) {
            // Data bytes come lowest first: 06 00 FF yields the value 0xFF00. Values are never
            // sign-extended.
            value |= static_cast<std::uint32_t>(d[offset + 1 + k]) << (8 * k);
        }
        const Item item{static_cast<ItemType>((prefix >> 2) & 3),
                        static_cast<std::uint8_t>(prefix >> 4), dataSize, value};
        if (!Apply(item)) {
            return std::nullopt;
        }
        return offset + 1 + dataSize;
    }

    bool Apply(const Item& item) {
        switch (item.type) {
            case ItemType::Global:
                return ApplyGlobal(item);
            case ItemType::Local:
                // Only the first usage before a collection names it; a 4-byte usage carries
                // its own page.
                if (item.tag == kUsage && !firstUsage_) {
                    // Page and usage share one number, page in the upper half: usage 6 on page 1
                    // becomes 0x00010006. The page is the one in force at this item, so a later
                    // usage page item does not change it.
                    firstUsage_ =
                        item.dataSize == 4 ? item.value : (globals_.usagePage << 16) | item.value;
                }
                return true;
            case ItemType::Main: {
                const bool ok = ApplyMain(item);
                // Local items last only until the next main item. Without this reset, the usage of
                // an input field would name a collection opened after it.
                firstUsage_.reset();
                return ok;
            }
            case ItemType::Reserved:
                return true;
        }
        return true;
    }

    bool ApplyGlobal(const Item& item) {
        switch (item.tag) {
            case kUsagePage:
                globals_.usagePage = item.value;
                break;
            case kReportSize:
                globals_.reportSize = item.value;
                break;
            case kReportId:
                if (item.value == 0 || item.value > kMaxReportId) {
                    return false;
                }
                globals_.reportId = item.value;
                break;
            case kReportCount:
                globals_.reportCount = item.value;
                break;
            case kPush:
                stack_.push_back(globals_);
                break;
            case kPop:
                if (stack_.empty()) {
                    return false;
                }
                globals_ = stack_.back();
                stack_.pop_back();
                break;
            // Other global items, such as logical ranges and units, have no effect on report
            // lengths.
            default:
                break;
        }
        return true;
    }

    bool ApplyMain(const Item& item) {
        switch (item.tag) {
            case kCollection:
                // Only an outermost collection becomes an entry. Nested ones just raise the depth,
                // and their fields count towards the entry at the back of collections_.
                if (depth_ == 0) {
                    // With no usage given, the current page is kept and the usage is 0.
                    const std::uint32_t usage = firstUsage_.value_or(globals_.usagePage << 16);
                    Collection& collection = collections_.emplace_back();
                    collection.caps.usagePage = static_cast<std::uint16_t>(usage >> 16);
                    collection.caps.usage = static_cast<std::uint16_t>(usage & 0xFFFF);
                }
                ++depth_;
                return true;
            case kEndCollection:
                // depth_ is unsigned, so an unmatched end would wrap it to a huge value.
                if (depth_ == 0) {
                    return false;
                }
                --depth_;
                return true;
            case kInput:
                return AddField(0);
            case kOutput:
                return AddField(1);
            case kFeature:
                return AddField(2);
            default:
                return true;
        }
    }

    bool AddField(int kind) {
        // A field outside every collection belongs to no interface.
        if (depth_ == 0) {
            return true;
        }
        // Both factors are below 2^32, so their product fits; the sum is bounded below.
        const std::uint64_t fieldBits =
            static_cast<std::uint64_t>(globals_.reportSize) * globals_.reportCount;
        // Fields of one report add up even when items for other report IDs stand between them,
        // since each ID has its own total, starting at 0.
        std::uint64_t& bits = collections_.back().bits[kind][globals_.reportId];
        // Keeps every total within 65534 bytes, so ByteLength yields at most 65535 and its cast
        // loses nothing.
        if (fieldBits > kMaxReportBits || bits + fieldBits > kMaxReportBits) {
            return false;
        }
        bits += fieldBits;
        return true;
    }

    // Windows counts the report-ID byte even when a device uses no report IDs.
    static std::uint16_t ByteLength(const ReportBits& reports) {
        std::uint64_t longest = 0;
        for (const auto& [id, bits] : reports) {
            longest = std::max(longest, bits);
        }
        // Rounds up to whole bytes before adding the ID byte: 512 bits give 65, and 9 bits give 3.
        return longest == 0 ? 0 : static_cast<std::uint16_t>((longest + 7) / 8 + 1);
    }

    // The ID of the report the byte length was taken from; the lowest of equally long ones.
    static std::uint8_t LongestReportId(const ReportBits& reports) {
        std::uint64_t longest = 0;
        std::uint32_t id = 0;
        for (const auto& [reportId, bits] : reports) {
            // The map runs in ascending ID order, so the strict comparison keeps the first of
            // equals. Reports of zero bits never win, leaving ID 0 when there is nothing to send.
            if (bits > longest) {
                longest = bits;
                id = reportId;
            }
        }
        return static_cast<std::uint8_t>(id);
    }

    Globals globals_;
    std::vector<Globals> stack_;
    // Page and usage of the first usage item since the last main item; empty when there was none.
    std::optional<std::uint32_t> firstUsage_;
    std::size_t depth_ = 0;
    std::vector<Collection> collections_;
};

}  // namespace

std::optional<std::vector<Capabilities>> ParseTopLevelCollections(
    std::span<const std::uint8_t> descriptor) {
    return Parser().Run(descriptor);
}

std::optional<Capabilities> ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
    std::optional<std::vector<Capabilities>> collections = ParseTopLevelCollections(descriptor);
    if (!collections) {
        return std::nullopt;
    }
    // Run rejects a descriptor without collections, so a first element exists here.
    return collections->front();
}

}  // namespace rmdll::hid
