#include "rmdll/hid/descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using rmdll::hid::Capabilities;
using rmdll::hid::ParseReportDescriptor;
using rmdll::hid::ParseTopLevelCollections;
using Bytes = std::vector<std::uint8_t>;
using Collections = std::vector<Capabilities>;

// The pedometer's command collection: 8 output bytes, 64 feature bytes, no report IDs.
const Bytes kCommand = {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x15, 0x00, 0x26,
                        0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x00, 0x91,
                        0x02, 0x95, 0x40, 0x09, 0x00, 0xB1, 0x02, 0xC0};
const Bytes kData = {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x75, 0x08,
                     0x95, 0x40, 0x09, 0x00, 0x81, 0x02, 0xC0};

Bytes Concatenated(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Both collections of the pedometer on one node, told apart by report IDs 1 and 2.
Bytes Numbered(std::uint8_t id, std::uint8_t usage) {
    return {0x85, id,   0x05, 0x01, 0x09, usage, 0xA1, 0x01, 0x75, 0x08,
            0x95, 0x08, 0x91, 0x02, 0x95, 0x40,  0xB1, 0x02, 0xC0};
}

struct DescriptorCase {
    std::string name;
    Bytes descriptor;
    std::optional<Collections> expected;
};

bool SameCapabilities(const Capabilities& a, const Capabilities& b) {
    return a.usagePage == b.usagePage && a.usage == b.usage &&
           a.inputReportByteLength == b.inputReportByteLength &&
           a.outputReportByteLength == b.outputReportByteLength &&
           a.featureReportByteLength == b.featureReportByteLength &&
           a.outputReportId == b.outputReportId && a.featureReportId == b.featureReportId;
}

bool SameCollections(const Collections& a, const Collections& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameCapabilities);
}

std::string Describe(const std::optional<Collections>& collections) {
    if (!collections) {
        return "nullopt";
    }
    std::string text;
    for (const Capabilities& caps : *collections) {
        text += "{page " + std::to_string(caps.usagePage) + " usage " + std::to_string(caps.usage) +
                " in " + std::to_string(caps.inputReportByteLength) + " out " +
                std::to_string(caps.outputReportByteLength) + " id " +
                std::to_string(caps.outputReportId) + " feature " +
                std::to_string(caps.featureReportByteLength) + " id " +
                std::to_string(caps.featureReportId) + "} ";
    }
    return text;
}

const std::vector<DescriptorCase> kCases = {
    {"command_collection", kCommand, Collections{{1, 3, 0, 9, 65}}},
    {"data_collection", kData, Collections{{1, 0, 65, 0, 0}}},
    {"two_top_level_collections", Concatenated(kData, kCommand),
     Collections{{1, 0, 65, 0, 0}, {1, 3, 0, 9, 65}}},
    {"two_collections_with_report_ids", Concatenated(Numbered(1, 0x00), Numbered(2, 0x03)),
     Collections{{1, 0, 0, 9, 65, 1, 1}, {1, 3, 0, 9, 65, 2, 2}}},
    // Fields between the collections belong to neither.
    {"fields_outside_collections_ignored",
     Concatenated(Concatenated(kData, {0x75, 0x08, 0x95, 0x10, 0x91, 0x02}), kCommand),
     Collections{{1, 0, 65, 0, 0}, {1, 3, 0, 9, 65}}},
    {"numbered_reports_take_longest_id_plus_id_byte",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01,
      0x95, 0x08, 0x91, 0x02, 0x85, 0x02, 0x95, 0x20, 0x91, 0x02, 0xC0},
     Collections{{0xFF00, 1, 0, 33, 0, 2, 0}}},
    {"equally_long_reports_take_the_lowest_id",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x85, 0x07, 0xB1, 0x02, 0x85,
      0x03, 0xB1, 0x02, 0xC0},
     Collections{{1, 3, 0, 0, 5, 0, 3}}},
    {"report_id_zero", {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x85, 0x00, 0xC0}, std::nullopt},
    {"report_id_above_one_byte",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0},
     std::nullopt},
    {"bits_round_up_to_bytes",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x05, 0x91, 0x02, 0xC0},
     Collections{{1, 3, 0, 2, 0}}},
    {"pop_restores_report_size",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0xB4, 0x91,
      0x02, 0xC0},
     Collections{{1, 3, 0, 5, 0}}},
    {"extended_usage_carries_its_page",
     {0x06, 0x00, 0xFF, 0x0B, 0x03, 0x00, 0x01, 0x00, 0xA1, 0x01, 0xC0},
     Collections{{1, 3, 0, 0, 0}}},
    {"nested_collections_count_toward_the_top",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0xA1, 0x02, 0x75, 0x08,
      0x95, 0x03, 0xB1, 0x02, 0xC0, 0x95, 0x02, 0xB1, 0x02, 0xC0},
     Collections{{1, 3, 0, 0, 6}}},
    {"long_item_skipped",
     {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0xC0},
     Collections{{1, 3, 0, 0, 0}}},
    {"empty", {}, std::nullopt},
    {"no_collection", {0x05, 0x01, 0x09, 0x03}, std::nullopt},
    {"truncated_short_item", {0x05, 0x01, 0x26, 0xFF}, std::nullopt},
    {"truncated_four_byte_item",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x27, 0xFF, 0xFF},
     std::nullopt},
    {"truncated_long_item_header", {0xFE, 0x05}, std::nullopt},
    {"long_item_longer_than_descriptor", {0xFE, 0x10, 0x00, 0x01}, std::nullopt},
    {"unclosed_collection", {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01}, std::nullopt},
    {"stray_end_collection", {0xC0}, std::nullopt},
    {"end_collection_after_balance", Concatenated(kCommand, {0xC0}), std::nullopt},
    {"pop_without_push", {0xB4}, std::nullopt},
    {"huge_report_count_overflows",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF,
      0xFF, 0x91, 0x02, 0xC0},
     std::nullopt},
    {"report_longer_than_16_bit_length",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x91, 0x02, 0xC0},
     std::nullopt},
    {"many_fields_sum_past_the_limit",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x08, 0x96, 0x00, 0x80, 0x91, 0x02, 0x91, 0x02,
      0xC0},
     std::nullopt},
};

class DescriptorTable : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorTable, GivesCapabilitiesOfEveryTopLevelCollection) {
    const DescriptorCase& c = GetParam();
    const std::optional<Collections> actual = ParseTopLevelCollections(c.descriptor);
    ASSERT_EQ(actual.has_value(), c.expected.has_value()) << Describe(actual);
    const std::optional<Capabilities> first = ParseReportDescriptor(c.descriptor);
    ASSERT_EQ(first.has_value(), c.expected.has_value());
    if (actual) {
        EXPECT_TRUE(SameCollections(*actual, *c.expected))
            << "got " << Describe(actual) << ", want " << Describe(c.expected);
        EXPECT_TRUE(SameCapabilities(*first, c.expected->front()));
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorTable, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return param.param.name; });

// Every prefix of a valid descriptor is either parsed or refused, never read past its end.
TEST(Descriptor, EveryTruncationOfARealDescriptorIsRefused) {
    const Bytes full = Concatenated(kCommand, kData);
    for (std::size_t length = 0; length < kCommand.size(); ++length) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<long>(length));
        EXPECT_FALSE(ParseReportDescriptor(prefix).has_value()) << "length " << length;
    }
}

}  // namespace
