/*
 * Drives the simulated pedometer models in memory with the reports a host would send, and checks
 * replies, device state and trace lines. Host turns a command block into a write header on the
 * command interface and 8-byte pieces on the data interface, then asks for the reply with a read
 * header and one feature read, in that order. It holds the DeviceState by reference, so a test can
 * turn a knob or look at the memory between two exchanges. Tests that need reports Host cannot
 * form call the handlers directly. Expected day records come from the model's own record
 * functions, which give the same bytes for the same arguments.
 */
#include "sim/pedometer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::InterfaceKind;

// What the driver library does for one command: a write header on the command interface, the
// block cut into 8-byte pieces on the data interface, a read header, one feature read.
class Host {
  public:
    // Only a reference is kept, so the device must outlive the host.
    explicit Host(sim::DeviceState& device) : device_(device) {}

    // Byte 0 stays 0 as the report ID and the payload goes behind it. The payload may have at most
    // eight bytes, since the report is fixed at nine; a shorter one leaves zeros at the end.
    bool Write(InterfaceKind kind, const Bytes& payload) {
        Bytes report(9, 0);
        std::copy(payload.begin(), payload.end(), report.begin() + 1);
        return sim::HandleOutputReport(device_, kind, report, trace_);
    }

    // In the header, the sixth byte is the block length and the seventh the direction: 2 announces
    // a write, 1 a read. The length travels in one byte, so a block may have at most 255 bytes.
    bool SendBlock(const Bytes& block) {
        Bytes header = {'U', 'S', 'B', 'C', 0, static_cast<std::uint8_t>(block.size()), 2, 0};
        if (!Write(InterfaceKind::Command, header))
            return false;
        // The min keeps the last piece inside the block: 63 bytes go out as seven pieces of eight
        // and one of seven, which Write pads with a zero.
        for (std::size_t at = 0; at < block.size(); at += 8) {
            Bytes piece(block.begin() + at, block.begin() + std::min(at + 8, block.size()));
            if (!Write(InterfaceKind::Data, piece))
                return false;
        }
        return true;
    }

    // The reply bytes behind the report ID, or nothing when the feature read failed.
    std::optional<Bytes> Receive(int length) {
        // The exact length goes into the header although the feature read below is padded; the
        // device compares this number with the length of its reply.
        Bytes header = {'U', 'S', 'B', 'C', 0, static_cast<std::uint8_t>(length), 1, 0};
        if (!Write(InterfaceKind::Command, header))
            return std::nullopt;
        // Rounds up to whole 8-byte pieces and adds one byte for the report ID: 14 gives 21 / 8 *
        // 8 + 1 = 17, and 64 gives 65.
        Bytes feature((length + 7) / 8 * 8 + 1, 0);
        if (!sim::HandleFeatureRequest(device_, InterfaceKind::Data, feature, trace_)) {
            return std::nullopt;
        }
        // Cuts off the report ID and the padding, so the caller gets exactly the length it asked
        // for.
        return Bytes(feature.begin() + 1, feature.begin() + 1 + length);
    }

    // An empty result does not tell whether the block or the reply failed. Tests that need to know
    // call SendBlock and Receive themselves.
    std::optional<Bytes> Command(const Bytes& block, int replyLength) {
        if (!SendBlock(block))
            return std::nullopt;
        return Receive(replyLength);
    }

    // The lines pile up over the whole life of the host; nothing here clears them between
    // commands.
    std::vector<std::string>& Trace() { return trace_; }

  private:
    sim::DeviceState& device_;
    std::vector<std::string> trace_;
};

// The size test comes first because the comparison reads four bytes. A busy reply is a successful
// read, so has_value() alone does not tell it from a real answer.
bool IsBusyMarker(const Bytes& reply) {
    return reply.size() >= 4 && std::equal(reply.begin(), reply.begin() + 4, "err=");
}

// Takes a vector or a fixed array alike. The range from + count must lie inside the record, as
// nothing checks it.
Bytes Slice(const auto& record, std::size_t from, std::size_t count) {
    return Bytes(record.begin() + from, record.begin() + from + count);
}

// The flag reply begins with day 1, so the flag set for day 3 shows up as its third byte. The
// three record commands read 64-byte windows of one day's record, 64 bytes further for each step
// from 0x04: 0x06 starts at (6 - 4) * 64 = 128 and 0x09 at 320.
TEST(Rm270Model, AnswersEachCommandWithItsLengthAndContent) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 7);
    device.flags[3] = 1;  // day 3 uploaded
    Host host(device);
    auto record = sim::Rm270Record(7, 2);
    struct Case {
        Bytes block;
        int replyLength;
        Bytes expected;
    } cases[] = {
        {{0x03},
         15,
         Bytes{'R', 'M', '2', '7', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '7'}},
        {{0x0D}, 14, Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x04, 2}, 64, Slice(record, 0, 64)},
        {{0x06, 2}, 64, Slice(record, 128, 64)},
        {{0x09, 2}, 64, Slice(record, 320, 64)},
        {{0x04, 15}, 64, Bytes(64, 0)},  // no such day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.block[0]));
        auto reply = host.Command(c.block, c.replyLength);
        // ASSERT and not EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, c.expected);
    }
}

// The command carries the day and the new value, and the reply repeats the value that was set.
// 0xFF is the answer for a day that is refused.
TEST(Rm270Model, FlagCommandSetsAndClearsOneDay) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    Host host(device);
    EXPECT_EQ(host.Command({0x0C, 5, 0x01}, 1), Bytes{1});
    EXPECT_EQ(host.Command({0x0C, 0, 0x01}, 1), Bytes{1});  // today is kept, never reported
    // Day 5 is at index 4, because the reply leaves out day 0. The flag of day 0 can therefore
    // only be checked in the device's memory.
    auto flags = host.Command({0x0D}, 14);
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags, (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(device.flags[0], 1);

    EXPECT_EQ(host.Command({0x0C, 5, 0x00}, 1), Bytes{0});
    EXPECT_EQ(device.flags[5], 0);
    EXPECT_EQ(host.Command({0x0C, 15, 0x01}, 1), Bytes{0xFF});  // a day it does not keep
}

// The record holds the same steps three times: a total at offset 4, 24 hourly words at 16 to 63
// and 144 ten-minute words from 64 to 351. The sums must agree, so a change to how one of them is
// generated has to carry over to the others.
TEST(Rm270Model, DayRecordsAreConsistentAndFollowTheSeed) {
    auto record = sim::Rm270Record(42, 4);
    // Little-endian: the shift binds tighter than the OR, so the byte at the higher offset becomes
    // the upper half.
    auto word = [&](std::size_t at) { return record[at] | record[at + 1] << 8; };
    auto dword = [&](std::size_t at) {
        return std::uint32_t(word(at)) | std::uint32_t(word(at + 2)) << 16;
    };
    std::uint32_t hourly = 0, tenMinutes = 0;
    for (int h = 0; h < 24; ++h)
        hourly += word(16 + 2 * h);
    for (int i = 0; i < 144; ++i)
        tenMinutes += word(64 + 2 * i);
    EXPECT_EQ(record[1], 4);
    EXPECT_EQ(dword(4), hourly);
    EXPECT_EQ(hourly, tenMinutes);
    EXPECT_GT(hourly, 1000u);
    // Multiplied first and then divided, rounding down: 1001 steps would give 3003 / 4 = 750.
    // Dividing first would give a different number for many totals.
    EXPECT_EQ(dword(8), hourly * 3 / 4);
    // Other tests rely on this: they compute the record a second time and compare it with what the
    // device sent.
    EXPECT_EQ(sim::Rm270Record(42, 4), record);
    EXPECT_NE(sim::Rm270Record(43, 4), record);
    EXPECT_NE(sim::Rm270Record(42, 5), record);
}

// The device stores the block as it was written and exchanges the two halves of each byte only
// while answering, if the knob is on. In the swapped reply 0x54 has become 0x45; read from the
// last byte back, 01 23 45 and 06 78 90 give the nine digits between padding zeros.
TEST(Kt410Model, SerialReadsBackAsWrittenWithHalvesExchanged) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::KT410, 1);
    Host host(device);
    auto factory = host.Command({0x10}, 64);
    ASSERT_TRUE(factory.has_value());
    EXPECT_EQ(factory->size(), 64u);
    EXPECT_EQ(sim::Kt410SerialAsRead(device), "000000000");

    // The block the application writes for 123456789.
    Bytes block(63, 0);
    // The command byte comes first and 62 bytes of memory follow. The "1 +" in the offsets below
    // steps over it, so those offsets match the ones used on the reply.
    block[0] = 0x0F;
    for (std::size_t at : {1, 12, 23, 34})
        block[1 + at] = 0x10;
    block[1 + 2] = 0x54, block[1 + 3] = 0x32, block[1 + 4] = 0x10;
    block[1 + 13] = 0x09, block[1 + 14] = 0x87, block[1 + 15] = 0x60;
    ASSERT_TRUE(host.SendBlock(block));
    EXPECT_EQ(Bytes(device.kt410SerialBlock.begin(), device.kt410SerialBlock.end()),
              Bytes(block.begin() + 1, block.end()));
    auto built = sim::Kt410SerialBlockFor("123456789").value();
    EXPECT_EQ(built, device.kt410SerialBlock);

    auto swapped = host.Command({0x10}, 64);
    ASSERT_TRUE(swapped.has_value());
    EXPECT_EQ(Slice(*swapped, 2, 3), (Bytes{0x45, 0x23, 0x01}));
    EXPECT_EQ(Slice(*swapped, 13, 3), (Bytes{0x90, 0x78, 0x06}));
    EXPECT_EQ(sim::Kt410SerialAsRead(device), "123456789");

    // Only the knob changes and nothing is written again, so the difference in the next reply
    // comes from reading alone.
    device.knobs.swapSerialHalves = false;
    auto plain = host.Command({0x10}, 64);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(Slice(*plain, 2, 3), (Bytes{0x54, 0x32, 0x10}));
    EXPECT_EQ(sim::Kt410SerialAsRead(device), "1032546089");  // the digits come back shuffled
}

TEST(Kt410Model, DayNumberAndDayBlocks) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::KT410, 9);
    device.dayNumber = 11;
    Host host(device);
    auto clock = host.Command({0x05}, 7);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->size(), 7u);
    // The day number sits in the low half of this byte, which leaves room for 0 to 15. The mask
    // keeps the upper half out of the comparison.
    EXPECT_EQ((*clock)[4] & 0x0F, 11);

    struct Case {
        std::uint8_t selector;
        int firstSlot;
    } cases[] = {{0x00, 0}, {0x10, 2}, {0x20, 4}, {0x30, 6}};
    // The upper half of the selector picks a pair of slots: 0x20 is pair 2, slots 4 and 5. Two
    // records of 24 bytes fill 48 of the 64 reply bytes and the other 16 stay zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        auto block = host.Command({0x06, c.selector}, 64);
        ASSERT_TRUE(block.has_value());
        auto first = sim::Kt410Record(9, c.firstSlot);
        auto second = sim::Kt410Record(9, c.firstSlot + 1);
        EXPECT_EQ(Slice(*block, 0, 24), Bytes(first.begin(), first.end()));
        EXPECT_EQ(Slice(*block, 24, 24), Bytes(second.begin(), second.end()));
        EXPECT_EQ(Slice(*block, 48, 16), Bytes(16, 0));
    }
    // 0x40 would be slots 8 and 9, past the last pair, and reads as zeros instead of failing.
    EXPECT_EQ(host.Command({0x06, 0x40}, 64), Bytes(64, 0));
    EXPECT_NE(sim::Kt410Record(9, 0), sim::Kt410Record(9, 1));
}

// The block itself is accepted; that the command is unknown shows only in the reply.
TEST(PedometerModel, UnknownCommandOnlyAnswersBusy) {
    for (sim::Model model : {sim::Model::RM270, sim::Model::KT410}) {
        sim::DeviceState device = sim::MakeDevice(model, 1);
        Host host(device);
        auto reply = host.Command({0x77}, 8);
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(IsBusyMarker(*reply));
    }
}

TEST(PedometerModel, BusyKnobAnswersErrBeforeEachReply) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    device.knobs.busy = 2;
    Host host(device);
    // The second round shows that the knob is a count for each command and not a stock that runs
    // out. The block is sent once, and each Receive sends a read header of its own until the reply
    // comes.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host.SendBlock({0x03}));
        EXPECT_TRUE(IsBusyMarker(host.Receive(15).value()));
        EXPECT_TRUE(IsBusyMarker(host.Receive(15).value()));
        auto reply = host.Receive(15).value();
        EXPECT_EQ(std::string(reply.begin(), reply.begin() + 5), "RM270");
    }
}

// One knob counts whole commands, the other single reports. After it has fired, vanishAfter is
// back at -1, its value for off.
TEST(PedometerModel, VanishesAfterCommandsOrReports) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    device.knobs.vanishAfter = 2;
    Host host(device);
    EXPECT_TRUE(host.Command({0x0D}, 14).has_value());
    EXPECT_TRUE(host.SendBlock({0x0D}));  // the second command is taken...
    EXPECT_FALSE(device.plugged);         // ...and the device is gone before its reply
    EXPECT_FALSE(host.Receive(14).has_value());
    EXPECT_EQ(device.knobs.vanishAfter, -1);

    // A fresh device, since the first one is already unplugged. Its single trace line is the
    // header; the refused data report adds none.
    sim::DeviceState other = sim::MakeDevice(sim::Model::RM270, 1);
    other.knobs.vanishAfterReports = 1;  // gone between header and command bytes
    Host second(other);
    EXPECT_FALSE(second.SendBlock({0x0D}));
    EXPECT_EQ(second.Trace().size(), 1u);
}

// Calls the handlers directly, because Host builds neither a report of eight bytes nor one with
// report ID 1. Where an earlier obstacle would also refuse the next report, it is taken away
// first, so each refusal has one cause.
TEST(PedometerModel, RefusedReportsLeaveNoTrace) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::KT410, 1);
    std::vector<std::string> trace;
    Bytes report(9, 0);
    Bytes feature(65, 0);

    device.knobs.failWrites = true;
    EXPECT_FALSE(sim::HandleOutputReport(device, InterfaceKind::Data, report, trace));
    device.knobs.failWrites = false;
    EXPECT_FALSE(sim::HandleOutputReport(device, InterfaceKind::Data, Bytes(8, 0), trace));
    Bytes numbered = report;
    numbered[0] = 1;
    EXPECT_FALSE(sim::HandleOutputReport(device, InterfaceKind::Data, numbered, trace));
    device.knobs.commandInterface = false;
    EXPECT_FALSE(sim::HandleOutputReport(device, InterfaceKind::Command, report, trace));
    device.plugged = false;
    EXPECT_FALSE(sim::HandleFeatureRequest(device, InterfaceKind::Data, feature, trace));
    EXPECT_TRUE(trace.empty());
}

TEST(PedometerModel, TraceLinesShowEveryReportInLowerCaseHex) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    Host host(device);
    ASSERT_TRUE(host.Command({0x0D}, 14).has_value());
    // One line for each report: write header, one data piece, read header and feature read.
    ASSERT_EQ(host.Trace().size(), 4u);
    EXPECT_EQ(host.Trace()[0], "out command 00 55 53 42 43 00 01 02 00");
    EXPECT_EQ(host.Trace()[1], "out data 00 0d 00 00 00 00 00 00 00");
    EXPECT_EQ(host.Trace()[2], "out command 00 55 53 42 43 00 0e 01 00");
    std::string feature = "feature data";  // report ID and fourteen clear flags, padded
    // The 14 flags are padded to 16 bytes and the report ID makes 17.
    for (int i = 0; i < 17; ++i)
        feature += " 00";
    EXPECT_EQ(host.Trace()[3], feature);
}

TEST(PedometerModel, LongBlocksAndOtherReportLengths) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::KT410, 1);
    device.knobs.dataOutputLength = 5;  // four block bytes a report
    std::vector<std::string> trace;
    // Writes past Host, whose reports are fixed at nine bytes. Only the data reports are
    // shortened; the header on the command interface keeps its nine.
    auto write = [&](InterfaceKind kind, Bytes report) {
        return sim::HandleOutputReport(device, kind, report, trace);
    };
    ASSERT_TRUE(write(InterfaceKind::Command, {0, 'U', 'S', 'B', 'C', 0, 63, 2, 0}));
    auto block = sim::Kt410SerialBlockFor("987654321").value();
    Bytes command = {0x0F};
    command.insert(command.end(), block.begin(), block.end());
    // 63 bytes at four a report make 16 reports. The last carries three block bytes and a zero,
    // which lies beyond the 63 the header announced.
    for (std::size_t at = 0; at < command.size(); at += 4) {
        Bytes report(5, 0);
        std::copy(command.begin() + at, command.begin() + std::min(at + 4, command.size()),
                  report.begin() + 1);
        ASSERT_TRUE(write(InterfaceKind::Data, report));
    }
    EXPECT_EQ(device.kt410SerialBlock, block);
    EXPECT_EQ(sim::Kt410SerialAsRead(device), "987654321");
    EXPECT_EQ(trace.size(), 1u + 16u);
}

TEST(PedometerModel, ResetDropsTheExchangeInFlight) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    Host host(device);
    ASSERT_TRUE(host.SendBlock({0x03}));
    // A 4 in the direction byte is the reset. The reply to 0x03 was waiting and unread, so the
    // busy marker afterwards shows that it is gone.
    ASSERT_TRUE(host.Write(InterfaceKind::Command, {'U', 'S', 'B', 'C', 0, 0, 4, 0}));
    EXPECT_TRUE(IsBusyMarker(host.Receive(15).value()));
}

// A command block that never arrives whole must not read back the previous command's reply.
TEST(PedometerModel, WriteHeaderDropsTheWaitingReply) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    Host host(device);
    ASSERT_TRUE(host.Command({0x03}, 15).has_value());
    // Announces one byte and sends none. The read in between gets the busy marker but does not
    // cancel the announcement, so the late byte below still completes the command.
    ASSERT_TRUE(host.Write(InterfaceKind::Command, {'U', 'S', 'B', 'C', 0, 1, 2, 0}));
    EXPECT_TRUE(IsBusyMarker(host.Receive(14).value()));
    ASSERT_TRUE(host.Write(InterfaceKind::Data, {0x0D}));  // the block arrives after all
    EXPECT_EQ(host.Receive(14).value(), Bytes(14, 0));
}

// Lengths 14 and 15 are both padded to a feature read of 17 bytes, so the device can tell them
// apart only by the read header. A mismatch adds a trace line and does not make the exchange fail.
TEST(PedometerModel, ReadHeaderOfAnotherLengthLeavesAMismatchLine) {
    struct Case {
        Bytes block;
        int readLength;
        std::vector<std::string> expected;
    } cases[] = {
        {{0x0D}, 14, {}},
        {{0x0D}, 15, {"mismatch read header asks 15 bytes, the reply has 14"}},
        {{0x03}, 8, {"mismatch read header asks 8 bytes, the reply has 15"}},
        {{0x77}, 8, {}},  // no reply to compare: the device answers "err="
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readLength);
        sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
        Host host(device);
        ASSERT_TRUE(host.Command(c.block, c.readLength).has_value());
        std::vector<std::string> mismatches;
        for (const std::string& line : host.Trace()) {
            if (line.starts_with(sim::kMismatchTraceWord))
                mismatches.push_back(line);
        }
        EXPECT_EQ(mismatches, c.expected);
        // It follows the read header that caused it.
        if (!c.expected.empty()) {
            // The feature read is the last line of the trace, so the mismatch line must be the one
            // before it.
            EXPECT_EQ(host.Trace()[host.Trace().size() - 2], c.expected[0]);
        }
    }
}

TEST(PedometerModel, DescriptorsCarryUsageAndLengths) {
    sim::DeviceState device = sim::MakeDevice(sim::Model::RM270, 1);
    const Bytes expectedData = {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                0x75, 0x08, 0x95, 0x08, 0x09, 0x00, 0x81, 0x02, 0x95, 0x08, 0x09,
                                0x00, 0x91, 0x02, 0x95, 0x40, 0x09, 0x00, 0xB1, 0x02, 0xC0};
    EXPECT_EQ(sim::ReportDescriptor(device, InterfaceKind::Data), expectedData);
    Bytes command = sim::ReportDescriptor(device, InterfaceKind::Command);
    EXPECT_EQ(command[3], 0x03);

    device.knobs.featureLength = 301;  // a count above 255 takes a two-byte item
    // The 301 bytes include the report ID, so the count is 300, or 0x012C, stored low byte first.
    // The test searches for the sequence, as its place in the descriptor does not matter here.
    Bytes large = sim::ReportDescriptor(device, InterfaceKind::Data);
    const Bytes twoByteCount = {0x96, 0x2C, 0x01, 0x09, 0x00, 0xB1};
    EXPECT_NE(std::search(large.begin(), large.end(), twoByteCount.begin(), twoByteCount.end()),
              large.end());
}

}  // namespace
