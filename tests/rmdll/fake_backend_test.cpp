// The library's own code against a fake bus and a test clock: the reply window's bounds and the
// failures a real or simulated device cannot easily be made to show.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/models.h"
#include "rmdll/hid/backend.h"
#include "rmdll/library.h"
#include "rmdll/rmdll.h"

namespace {

using namespace std::chrono_literals;
using rmdll::hid::Attributes;
using rmdll::hid::Capabilities;

// One pedometer: a data and a command interface. Every feature read costs `readCost` on the
// test clock; the first `busyReads` reads answer "err=".
struct FakeBus : rmdll::hid::Backend {
    std::chrono::milliseconds clock{1000};
    std::chrono::milliseconds readCost{100};
    int busyReads = 0;
    int featureReads = 0;
    int enumerations = 0;
    int outputReports = 0;
    std::uint16_t outputLength = 9;
    bool throwOnEnumerate = false;
    // The report IDs the collections declare, and byte 0 of what reached them: {usage, ID}.
    std::uint8_t dataReportId = 0;
    std::uint8_t commandReportId = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> reportIds;

    struct Device : rmdll::hid::Interface {
        FakeBus& bus;
        std::uint16_t usage;
        Device(FakeBus& b, std::uint16_t u) : bus(b), usage(u) {}
        bool GetAttributes(Attributes& a) override {
            a = {kRM270.VendorID, kRM270.ProductID, 0x100};
            return true;
        }
        bool GetCapabilities(Capabilities& c) override {
            const std::uint8_t id = usage == 0 ? bus.dataReportId : bus.commandReportId;
            c = {0x0001, usage, 0, bus.outputLength, 65, id, id};
            return true;
        }
        bool WriteOutputReport(const std::uint8_t* report, std::size_t) override {
            ++bus.outputReports;
            bus.reportIds.emplace_back(usage, report[0]);
            return true;
        }
        bool GetFeatureReport(std::uint8_t* buffer, std::size_t length) override {
            ++bus.featureReads;
            bus.reportIds.emplace_back(usage, buffer[0]);
            bus.clock += bus.readCost;
            if (bus.busyReads > 0) {
                --bus.busyReads;
                std::memcpy(buffer + 1, "err=", 4);
            } else {
                for (std::size_t i = 1; i < length; ++i) {
                    buffer[i] = static_cast<std::uint8_t>(i);
                }
            }
            return true;
        }
    };

    std::vector<std::string> EnumerateInterfaces() override {
        ++enumerations;
        if (throwOnEnumerate) {
            throw std::runtime_error("bus gone");
        }
        return {"fake/data", "fake/command"};
    }
    std::unique_ptr<rmdll::hid::Interface> Open(const std::string& path) override {
        return std::make_unique<Device>(*this, path == "fake/data" ? 0x0000 : 0x0003);
    }
};

class FakeBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rmdll::hid::OverrideBackendForTesting(&bus_);
        rmdll::SetClockForTesting([this] { return bus_.clock; });
        USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    }
    void TearDown() override {
        CloseDevice();
        rmdll::SetClockForTesting({});
        rmdll::hid::OverrideBackendForTesting(nullptr);
    }
    FakeBus bus_;
};

// Each read costs 100 ms; the window opens when the first attempt has ended, so five more
// attempts fit before 500 ms have passed. Measured from before the first attempt, or ended only
// after more than 500 ms, the counts would differ.
TEST_F(FakeBusTest, ReplyWindowRunsFiveHundredMillisecondsFromTheEndOfTheFirstAttempt) {
    struct Case {
        int busyReads;
        std::int32_t expected;
        int reads;
    };
    for (const Case c : {Case{0, 14, 1}, Case{5, 14, 6}, Case{6, 255, 6}, Case{50, 255, 6}}) {
        bus_.busyReads = c.busyReads;
        bus_.featureReads = 0;
        std::uint8_t reply[14] = {};
        EXPECT_EQ(SendCommand(0x0D, nullptr, 1, reply, 14), c.expected) << c.busyReads;
        EXPECT_EQ(bus_.featureReads, c.reads) << c.busyReads;
        if (c.expected == 14) {
            EXPECT_EQ(reply[0], 1);
            EXPECT_EQ(reply[13], 14);
        }
    }
}

TEST_F(FakeBusTest, ReplyLengthAboveSixtyFourReadsNothingAndEndsWithZero) {
    bus_.readCost = 0ms;
    int clockReads = 0;
    rmdll::SetClockForTesting([&] { return bus_.clock + 10ms * clockReads++; });
    std::uint8_t reply[65] = {};
    EXPECT_EQ(SendCommand(0x0D, nullptr, 1, reply, 65), 0);
    EXPECT_EQ(bus_.featureReads, 0);
    EXPECT_GE(clockReads, 50);  // the attempts went on for the whole window
}

// Two collections on one node tell their reports apart by ID: every header, block and reply
// request carries the ID of the collection it goes to.
TEST_F(FakeBusTest, ReportsCarryTheReportIdOfTheirCollection) {
    using Seen = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    for (auto [data, command] : {std::pair<std::uint8_t, std::uint8_t>{0, 0}, {1, 2}, {7, 3}}) {
        bus_.dataReportId = data;
        bus_.commandReportId = command;
        bus_.reportIds.clear();
        std::uint8_t reply[14] = {};
        EXPECT_EQ(SendCommand(0x0D, nullptr, 1, reply, 14), 14);
        // Header and block out, header out and the reply's feature request.
        EXPECT_EQ(bus_.reportIds, (Seen{{3, command}, {0, data}, {3, command}, {0, data}}))
            << int(data) << "/" << int(command);
    }
}

TEST_F(FakeBusTest, OutputReportsTooShortForBlockBytesFailTheWrite) {
    for (std::uint16_t length : {0, 1}) {
        bus_.outputLength = length;
        bus_.outputReports = 0;
        EXPECT_EQ(SendCommand(0x0D, nullptr, 1, nullptr, 0), -1) << length;
        EXPECT_EQ(bus_.outputReports, 0) << length;
    }
}

TEST_F(FakeBusTest, NullBuffersThatWouldBeUsedFailBeforeAnythingIsSent) {
    std::uint8_t reply[4] = {};
    EXPECT_EQ(SendCommand(0x0C, nullptr, 3, reply, 1), -1);
    EXPECT_EQ(SendCommand(0x0D, nullptr, 1, nullptr, 14), -1);
    EXPECT_EQ(bus_.enumerations, 0);
    EXPECT_EQ(bus_.outputReports, 0);
    EXPECT_EQ(tDeviceIni(nullptr), 1);
    EXPECT_EQ(SendCommand(0x0D, nullptr, 1, nullptr, 14), -1);
    EXPECT_FALSE(rmdll::State().DataInterface.IsOpen);  // the call still ends closed
}

TEST_F(FakeBusTest, ExceptionsBelowTheExportsBecomeFailureResults) {
    bus_.throwOnEnumerate = true;
    std::uint8_t reply[14] = {};
    EXPECT_EQ(tDeviceIni(nullptr), 0);
    EXPECT_EQ(SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    EXPECT_EQ(ResetDevice(), 0);
}

TEST_F(FakeBusTest, SettingsOnlyStoreTheirValues) {
    EXPECT_EQ(SetDelaytime(-7), -7);
    EXPECT_EQ(rmdll::State().DelayTime, -7);
    EXPECT_EQ(SetDevID('2'), '2');
    EXPECT_EQ(bus_.enumerations, 0);
    SetDevID(0);
}

}  // namespace
