/*
 * Converts pedometer day records between Base64 text and bytes, and reads a day's totals out of
 * the bytes. RecordLength decides which model names count and how long their records are, and
 * SummariseDay relies on it before using fixed offsets. The functions share no state; bad input
 * comes back as nullopt or as an unreadable summary.
 */
#include "tools/podservice/day_record.h"

#include <sodium.h>

namespace podservice {

namespace {

constexpr std::size_t kRm270Length = 384;
constexpr std::size_t kKt410Length = 24;
constexpr std::uint8_t kLayoutVersion = 1;

// Reads width bytes starting at at, least significant first: 0x10 0x27 gives 0x2710, that is
// 10000. The caller keeps at + width within the record and width at most 4.
std::uint32_t Little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<std::size_t> RecordLength(std::string_view model) {
    if (model == "RM270")
        return kRm270Length;
    if (model == "KT410")
        return kKt410Length;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    // libsodium takes any byte above 0x7F for '/'; only the standard alphabet is Base64.
    auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    };
    for (char c : text) {
        if (!inAlphabet(c)) {
            return std::nullopt;
        }
    }
    std::vector<std::uint8_t> bytes(text.size() * 3 / 4 + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops early, so end must also
    // be compared with the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    const std::size_t size =
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    std::string text(size, '\0');
    sodium_bin2base64(text.data(), size, bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    text.resize(size - 1);  // the encoder's terminating zero
    return text;
}

DaySummary SummariseDay(std::string_view model, std::span<const std::uint8_t> record) {
    DaySummary day;
    const auto length = RecordLength(model);
    // The size is compared before record[0] is read, so an empty record is not indexed.
    if (!length || record.size() != *length || record[0] != kLayoutVersion)
        return day;
    day.readable = true;
    if (model == "RM270") {
        day.activeMinutes = static_cast<int>(Little(record, 2, 2));
        day.steps = Little(record, 4, 4);
        day.distanceMetres = Little(record, 8, 4);
        // Stored in tenths: 1234 becomes 123.4 kcal.
        day.energyKcal = Little(record, 12, 4) / 10.0;
    } else {
        // RecordLength accepts two names, so this is the KT410; a third would need its own branch.
        day.steps = Little(record, 2, 4);
        day.distanceMetres = Little(record, 6, 4);
        day.energyKcal = Little(record, 10, 2);
    }
    return day;
}

}  // namespace podservice
