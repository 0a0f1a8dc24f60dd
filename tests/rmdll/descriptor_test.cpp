#include "rmdll/hid/descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rmdll::hid::Capabilities;
using rmdll::hid::ParseReportDescriptor;
using Bytes = std::vector<std::uint8_t>;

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

struct Case {
    std::string name;
    Bytes descriptor;
    std::optional<Capabilities> expected;
};

bool SameCapabilities(const Capabilities& a, const Capabilities& b) {
    return a.usagePage == b.usagePage && a.usage == b.usage &&
           a.inputReportByteLength == b.inputReportByteLength &&
           a.outputReportByteLength == b.outputReportByteLength &&
           a.featureReportByteLength == b.featureReportByteLength;
}

std::string Describe(const std::optional<Capabilities>& caps) {
    if (!caps) {
        return "nullopt";
    }
    return "page " + std::to_string(caps->usagePage) + " usage " + std::to_string(caps->usage) +
           " in " + std::to_string(caps->inputReportByteLength) + " out " +
           std::to_string(caps->outputReportByteLength) + " feature " +
           std::to_string(caps->featureReportByteLength);
}

const std::vector<Case> kCases = {
    {"command_collection", kCommand, Capabilities{1, 3, 0, 9, 65}},
    {"data_collection", kData, Capabilities{1, 0, 65, 0, 0}},
    {"first_top_level_collection_only", Concatenated(kData, kCommand),
     Capabilities{1, 0, 65, 0, 0}},
    {"numbered_reports_take_longest_id_plus_id_byte",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01,
      0x95, 0x08, 0x91, 0x02, 0x85, 0x02, 0x95, 0x20, 0x91, 0x02, 0xC0},
     Capabilities{0xFF00, 1, 0, 33, 0}},
    {"bits_round_up_to_bytes",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x05, 0x91, 0x02, 0xC0},
     Capabilities{1, 3, 0, 2, 0}},
    {"pop_restores_report_size",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0xB4, 0x91,
      0x02, 0xC0},
     Capabilities{1, 3, 0, 5, 0}},
    {"extended_usage_carries_its_page",
     {0x06, 0x00, 0xFF, 0x0B, 0x03, 0x00, 0x01, 0x00, 0xA1, 0x01, 0xC0},
     Capabilities{1, 3, 0, 0, 0}},
    {"nested_collections_count_toward_the_top",
     {0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0xA1, 0x02, 0x75, 0x08,
      0x95, 0x03, 0xB1, 0x02, 0xC0, 0x95, 0x02, 0xB1, 0x02, 0xC0},
     Capabilities{1, 3, 0, 0, 6}},
    {"long_item_skipped",
     {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x01, 0x09, 0x03, 0xA1, 0x01, 0xC0},
     Capabilities{1, 3, 0, 0, 0}},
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

class DescriptorTable : public ::testing::TestWithParam<Case> {};

TEST_P(DescriptorTable, GivesCapabilitiesOfFirstTopLevelCollection) {
    const Case& c = GetParam();
    const std::optional<Capabilities> actual = ParseReportDescriptor(c.descriptor);
    ASSERT_EQ(actual.has_value(), c.expected.has_value()) << Describe(actual);
    if (actual) {
        EXPECT_TRUE(SameCapabilities(*actual, *c.expected))
            << "got " << Describe(actual) << ", want " << Describe(c.expected);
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
