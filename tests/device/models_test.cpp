// Both command sets through the real driver library and virtual pedometers, checked on what the
// devices received.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/logfile.h"
#include "core/models.h"
#include "device/device_factory.h"
#include "device/kt410.h"
#include "device/rm270.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "tests/support/device_test_support.h"
#include "tests/support/temp_home.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class VirtualPedometer : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
        // Saved before it is overwritten, because the level is a global that outlives the test.
        savedLevel_ = DBG_LVL;
        DBG_LVL = 3;
        log_ = std::make_unique<TLogFile>("PodManager.log");
        LogFile = log_.get();
    }
    void TearDown() override {
        // The global pointer doesn't own the log. It is cleared here, before the fixture's
        // destructor frees log_, so nothing is left pointing at a dead object.
        LogFile = nullptr;
        DBG_LVL = savedLevel_;
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        // A message box shown at any point in a test makes that test fail.
        EXPECT_THAT(boxes_.Shown(), IsEmpty());
    }

    // The pedometer must be plugged in under this name first. Whatever Init sent is thrown away
    // with the trace, so the next TakeCommands starts with the test's own calls. Init takes the
    // product ID before the vendor ID, the reverse of ModelByIDs.
    template <typename Device>
    std::unique_ptr<Device> Open(const TModelInfo& model, const std::string& name) {
        auto device = std::make_unique<Device>();
        device->Init(0, model.ProductID, model.VendorID);
        EXPECT_TRUE(device->IsDeviceAvilable());
        bus_.TakeTrace(name);
        return device;
    }

    std::vector<std::string> Log() {
        return device_testing::LogLines(home_.UserFolder() + "/PodManager.log");
    }

    // Members are destroyed in reverse order, so the log goes before the simulator directory and
    // the home folder that holds its file.
    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
    platform::RecordingEventLoop loop_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<TLogFile> log_;
    int savedLevel_ = 2;
};

// The range must lie inside the bytes, since subspan doesn't check it.
std::string Encoded(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    return EncodeBase64(std::span<const std::uint8_t>(bytes).subspan(from, count));
}

TEST_F(VirtualPedometer, RM270SerialIsReadOnce) {
    bus_.Podsim("plug pod --model RM270 --serial RM2709876543210");
    auto device = Open<RM270Class>(kRM270, "pod");
    EXPECT_EQ(device->GetSerialNumber(), "RM2709876543210");
    EXPECT_THAT(bus_.TakeCommands("pod"), ElementsAre("03"));
}

// A short serial is padded with zero bytes: a valid serial to the device layer, but no text.
TEST_F(VirtualPedometer, ShortRM270SerialEndsAtItsFirstZeroByteAsText) {
    bus_.Podsim("plug pod --model RM270 --serial RM270ABC");
    auto device = Open<RM270Class>(kRM270, "pod");
    // The explicit length of 15, eight characters and seven zeros, is needed because a plain
    // literal would end at the first zero.
    EXPECT_EQ(device->GetSerialNumber(), std::string("RM270ABC\0\0\0\0\0\0\0", 15));
    EXPECT_EQ(device->SerialNumberText(), "RM270ABC");
}

TEST_F(VirtualPedometer, RM270SerialOfZeroBytesIsAskedThreeTimesAndFails) {
    bus_.Podsim("plug pod --model RM270");
    bus_.Podsim("set pod serial=");
    auto device = Open<RM270Class>(kRM270, "pod");
    try {
        device->GetSerialNumber();
        // FAIL returns from the test instead of throwing, so the handler below can't swallow it.
        FAIL() << "no exception";
    } catch (const EDeviceError& error) {
        EXPECT_STREQ(error.what(), "Error Message");
    }
    EXPECT_THAT(bus_.TakeCommands("pod"), ElementsAre("03", "03", "03"));
}

TEST_F(VirtualPedometer, RM270FlagsAreReadSetAndCleared) {
    bus_.Podsim("plug pod --model RM270 --flags 10100000000001");
    auto device = Open<RM270Class>(kRM270, "pod");
    EXPECT_EQ(device->ReadFlagStatus(), (TBuff{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Flags are numbered from 1 here: setting 5 changes index 4 of the list, and clearing 1
    // changes index 0.
    device->SetFlagStatus(5);
    device->UnSetFlagStatus(1);
    EXPECT_THAT(bus_.TakeCommands("pod"), ElementsAre("0D", "0C 05 01", "0C 01 00"));
    EXPECT_EQ(device->ReadFlagStatus(), (TBuff{0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Drops the block of the read just made, so that the next check sees only what clearing all
    // flags sends.
    bus_.TakeTrace("pod");

    device->UnSetAllFlagStatus();
    std::vector<std::string> expected;
    char block[16];
    // Clearing everything takes fifteen blocks, for 0 to 14, although the status read back has
    // fourteen flags.
    for (int day = 0; day <= 14; ++day) {
        std::snprintf(block, sizeof block, "0C %02X 00", day);
        expected.push_back(block);
    }
    EXPECT_EQ(bus_.TakeCommands("pod"), expected);
    EXPECT_EQ(device->ReadFlagStatus(), TBuff(14, 0));
}

TEST_F(VirtualPedometer, RM270DayIsSixBlocksAsBase64) {
    bus_.Podsim("plug pod --model RM270 --seed 7");
    auto device = Open<RM270Class>(kRM270, "pod");
    for (std::uint8_t day : {0, 14}) {
        const std::string text = device->ReadData(day);
        // Taken once for both checks below, because taking it empties it.
        const std::vector<std::string> trace = bus_.TakeTrace("pod");
        char parameter[4];
        std::snprintf(parameter, sizeof parameter, "%02X", day);
        std::vector<std::string> expected;
        for (const char* command : {"04", "05", "06", "07", "08", "09"}) {
            expected.push_back(std::string(command) + " " + parameter);
        }
        EXPECT_EQ(device_testing::CommandBlocks(trace), expected);
        std::vector<std::uint8_t> record;
        for (const auto& reply : device_testing::FeatureReplies(trace)) {
            // Only the first 64 bytes of each reply belong to the record. Six of them make 384
            // bytes, and Base64 turns each 3 bytes into 4 characters, giving 512 without padding.
            record.insert(record.end(), reply.begin(), reply.begin() + 64);
        }
        ASSERT_EQ(record.size(), 384u);
        EXPECT_EQ(record[1], day) << "the sixths of the asked day, in order";
        EXPECT_EQ(text.size(), 512u);
        EXPECT_EQ(text, EncodeBase64(record));
    }
}

// The command is tried with three waits before the error is raised. The log shows the command byte
// in decimal, so 13 is the 0D of the flag read. Availability is remembered from Init and not asked
// again, so it stays true after the unplugging.
TEST_F(VirtualPedometer, RM270GoneMidSessionFailsWith5003) {
    bus_.Podsim("plug pod --model RM270");
    auto device = Open<RM270Class>(kRM270, "pod");
    bus_.Podsim("unplug pod");
    try {
        device->ReadFlagStatus();
        FAIL() << "no exception";
    } catch (const EDeviceError& error) {
        EXPECT_STREQ(error.what(), "5003");
    }
    EXPECT_EQ(Log().back(),
              "DEBUG | SendCommandArray - Command:[13] ExpectedResultLength = 14 retSize = -1");
    EXPECT_EQ(std::count(loop_.Calls().begin(), loop_.Calls().end(), "sleep 500"), 3);
    EXPECT_TRUE(device->IsDeviceAvilable()) << "what Init found";
}

// From a model number to a device that answers as that model, for every model of the table.
TEST_F(VirtualPedometer, EveryModelNumberMakesADeviceOfItsModel) {
    for (const TModelInfo& model : kModels) {
        const std::string name = model.Name;
        bus_.Podsim("plug " + name + " --model " + name);
        std::unique_ptr<ORVDeviceClass> device = CreateDevice(model.Number);
        // ASSERT stops the test here, since the next line would dereference a null pointer.
        ASSERT_NE(device, nullptr) << name;
        device->Init(0, model.ProductID, model.VendorID);
        EXPECT_TRUE(device->IsDeviceAvilable()) << name;
        EXPECT_EQ(device->GetSerialNumber().substr(0, 5), name);
        bus_.Podsim("unplug " + name);
    }
    // Numbers just outside the table and at the top of the byte range give no device.
    for (int number : {0, 3, 255}) {
        EXPECT_EQ(CreateDevice(static_cast<std::uint8_t>(number)), nullptr) << number;
    }
}

// Results are compared as pointers, so a lookup has to return the table's own entry, or null when
// nothing matches exactly. Case, a trailing blank or a number that would match only after being
// cut to a byte must not count.
TEST(ModelTable, LookupsMatchOnlyTheExactIdentity) {
    struct Case {
        const char* what;
        const TModelInfo* found;
        const TModelInfo* expected;
    };
    // The identities as the bus reports them and the configuration and service spell them.
    const Case cases[] = {
        {"number 1", ModelByNumber(1), &kRM270},
        {"number 2", ModelByNumber(2), &kKT410},
        {"number 0", ModelByNumber(0), nullptr},
        {"number 258, which is 2 in a byte", ModelByNumber(258), nullptr},
        {"name RM270", ModelByName("RM270"), &kRM270},
        {"name KT410", ModelByName("KT410"), &kKT410},
        {"lower-case name", ModelByName("kt410"), nullptr},
        {"name and a blank", ModelByName("RM270 "), nullptr},
        {"RM270 IDs", ModelByIDs(0x0FDE, 0x010D), &kRM270},
        {"KT410 IDs", ModelByIDs(0x0FDE, 0x0106), &kKT410},
        {"another vendor", ModelByIDs(0x046D, 0x010D), nullptr},
        {"another product", ModelByIDs(0x0FDE, 0x010C), nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.found, c.expected) << c.what;
    }
}

TEST_F(VirtualPedometer, NoDeviceMeansNotAvailable) {
    // A pedometer is on the bus but with the other model's IDs, so the test fails if Init accepts
    // whatever it finds. Open isn't used because it expects the device to be available.
    bus_.Podsim("plug other --model KT410");
    RM270Class device;
    device.Init(0, kRM270.ProductID, kRM270.VendorID);
    EXPECT_FALSE(device.IsDeviceAvilable());
}

// The serial block as SetSerialNumber writes it for 123456789, with the command byte.
std::string SerialBlockOf123456789() {
    // Read backwards digit by digit, 54 32 10 is 012345 and 09 87 60 is 067890, which together
    // carry 123456789. The command byte 0F and these 62 bytes make a block of 63.
    std::vector<std::string> bytes(62, "00");
    bytes[1] = bytes[12] = bytes[23] = bytes[34] = "10";
    bytes[2] = "54";
    bytes[3] = "32";
    bytes[4] = "10";
    bytes[13] = "09";
    bytes[14] = "87";
    bytes[15] = "60";
    std::string block = "0F";
    for (const std::string& byte : bytes)
        block += " " + byte;
    return block;
}

TEST_F(VirtualPedometer, KT410SerialMapping) {
    bus_.Podsim("plug kt --model KT410");
    auto device = Open<KT410Class>(kKT410, "kt");
    EXPECT_EQ(device->GetSerialNumber(), "KT410000000000") << "factory serial";
    EXPECT_EQ(device->SetSerialNumber("123456789"), "KT410123456789");
    // Just two blocks, one read and one write: the serial returned by SetSerialNumber comes
    // without another read of the device.
    EXPECT_THAT(bus_.TakeCommands("kt"), ElementsAre("10", SerialBlockOf123456789()));

    struct ReadBack {
        const char* swap;
        const char* serial;
    };
    // Nothing is written between the two reads; only the simulator's setting changes. With it at 0
    // the digits start 10 32 54, each pair of 01 23 45 turned round.
    for (const ReadBack& c : {ReadBack{"1", "KT410123456789"}, ReadBack{"0", "KT4101032546089"}}) {
        bus_.Podsim(std::string("set kt swap_serial=") + c.swap);
        EXPECT_EQ(device->GetSerialNumber(), c.serial) << "swap_serial=" << c.swap;
    }
    const std::vector<std::string> log = Log();
    EXPECT_THAT(log, ::testing::Contains("DEBUG | KT410Class.SetSerialNumber - serial:123456789"));
    EXPECT_THAT(log,
                ::testing::Contains("DEBUG | KT410Class.GetSerialNumber - Result:KT4101032546089"));
}

TEST_F(VirtualPedometer, KT410DaysComeFromTheSlotOfTheDayNumber) {
    bus_.Podsim("plug kt --model KT410 --day-number 3 --seed 11");
    auto device = Open<KT410Class>(kKT410, "kt");
    struct Case {
        std::uint8_t dayIndex;
        int slot;
        const char* selector;
        std::size_t offset;
    };
    // With day number 3, index 0 is slot 7, and the others count back from 3, adding 7 below zero:
    // index 4 gives -1, so slot 6. Two slots share a reply, which sets selector and offset: slot 7
    // is the second half of pair 3, so "30" and 24, while slot 2 opens pair 1, so "10" and 0.
    const std::vector<Case> cases = {
        {0, 7, "30", 24}, {1, 2, "10", 0}, {3, 0, "00", 0}, {4, 6, "30", 0}, {7, 3, "10", 24},
    };
    for (const Case& c : cases) {
        const std::string text = device->ReadData(c.dayIndex);
        const std::vector<std::string> trace = bus_.TakeTrace("kt");
        EXPECT_THAT(device_testing::CommandBlocks(trace),
                    ElementsAre("05", std::string("06 ") + c.selector))
            << "DayIndex " << int(c.dayIndex);
        const auto replies = device_testing::FeatureReplies(trace);
        // The first reply answers command 05 and the second answers 06, which holds the records.
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[1][c.offset + 1], c.slot) << "the record of the slot";
        EXPECT_EQ(text, Encoded(replies[1], c.offset, 24));
        const std::vector<std::string> log = Log();
        ASSERT_GE(log.size(), 2u);
        // The slot line is the last but one, as one more line is logged after it.
        EXPECT_EQ(log[log.size() - 2],
                  "DEBUG | CurrentPedometerDay: 3 PedometerDay: " + std::to_string(c.slot) +
                      " DayIndex:" + std::to_string(c.dayIndex));
    }
}

// The status is a constant, seven zeros and then seven ones. Setting and clearing are accepted but
// send nothing, so the trace stays empty through all four calls.
TEST_F(VirtualPedometer, KT410FlagsAreFixedAndNeverAsked) {
    bus_.Podsim("plug kt --model KT410");
    auto device = Open<KT410Class>(kKT410, "kt");
    EXPECT_EQ(device->ReadFlagStatus(), (TBuff{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
    device->SetFlagStatus(3);
    device->UnSetFlagStatus(3);
    device->UnSetAllFlagStatus();
    EXPECT_THAT(bus_.TakeCommands("kt"), IsEmpty());
}

}  // namespace
