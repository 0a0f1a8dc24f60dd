// The transport and the binding against a scripted double of the driver library: retries,
// re-discoveries, pauses and log lines, and what an object without a usable library does.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "core/models.h"
#include "device/kt410.h"
#include "device/orv_device.h"
#include "device/rm270.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "tests/support/device_test_support.h"
#include "tests/support/fake_rmdll.h"
#include "tests/support/temp_home.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Puts a scripted library in the driver's place and checks what device objects do with it: the
// calls they make, their pauses and message processing, their log lines, message boxes and
// exceptions. The library is bound when a device object is constructed, so its location has to be
// overridden before that. Most tests then take a device from Opened(), which drops the traces of
// Init, script the answers, send a command and compare the records. The last two tests need no
// library and check the base64 encoding and the KT410's slot arithmetic. This window handle shows
// up as 1234 in the calls and in the log.
constexpr std::uintptr_t kWindow = 0x1234;

// Opens the transport to the tests.
class TransportDevice : public ORVDeviceClass {
  public:
    using ORVDeviceClass::SendCommandArray;
    using ORVDeviceClass::SendCommandString;
};

// The double's control functions, from the copy the device class loaded.
struct FakeControl {
    // Opening the same file again gives the copy that is already loaded, with the same global
    // data, so what is scripted here is what a device object meets. Failures are noted with EXPECT
    // because ASSERT returns from the function, which a constructor does not allow.
    explicit FakeControl(const char* file) {
        handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        Reset = Bind<FakeRmdllResetFn>("FakeRmdll_Reset");
        SetDeviceFound = Bind<FakeRmdllSetDeviceFoundFn>("FakeRmdll_SetDeviceFound");
        ScriptResults = Bind<FakeRmdllScriptResultsFn>("FakeRmdll_ScriptResults");
        SetReply = Bind<FakeRmdllSetReplyFn>("FakeRmdll_SetReply");
        CallLog = Bind<FakeRmdllCallLogFn>("FakeRmdll_CallLog");
        // The library stays loaded from test to test, so the last test's record would still be
        // there.
        Reset();
    }
    template <typename F>
    F Bind(const char* name) {
        // dlsym gives a plain pointer, which has to be cast to the function's type. A missing name
        // gives null and a failure that tells the name.
        auto function = reinterpret_cast<F>(dlsym(handle, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }
    // One result for each SendCommand, in order; kFakeAnswer means a normal answer with the bytes
    // given to Reply. Commands without a script are answered normally.
    void Script(const std::vector<std::int32_t>& results) {
        ScriptResults(results.data(), static_cast<std::int32_t>(results.size()));
    }
    // The bytes answer repeated commands too. If a command wants more than are given, the rest
    // arrives as zeros.
    void Reply(const std::vector<std::uint8_t>& bytes) {
        SetReply(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // One string for each library call, with its arguments, in the order they were made.
    std::vector<std::string> Calls() const { return device_testing::Lines(CallLog()); }

    void* handle = nullptr;  // kept open: the library is never unloaded anyway
    FakeRmdllResetFn Reset = nullptr;
    FakeRmdllSetDeviceFoundFn SetDeviceFound = nullptr;
    FakeRmdllScriptResultsFn ScriptResults = nullptr;
    FakeRmdllSetReplyFn SetReply = nullptr;
    FakeRmdllCallLogFn CallLog = nullptr;
};

class ScriptedDriver : public ::testing::Test {
  protected:
    ScriptedDriver() : fake_(FAKE_RMDLL_FILE) {}

    // Runs before the test body and so before any device object exists. Level 3 lets the DEBUG
    // lines through that many tests compare.
    void SetUp() override {
        platform::OverrideLibraryLocation(kDriverLibraryName, FAKE_RMDLL_FILE);
        savedLevel_ = DBG_LVL;
        DBG_LVL = 3;
        log_ = std::make_unique<TLogFile>("PodManager.log");
        LogFile = log_.get();
    }
    // Puts the globals back for the next test. LogFile has to be cleared here, because log_ is
    // destroyed with the fixture right afterwards and the pointer would be left dangling.
    void TearDown() override {
        LogFile = nullptr;
        DBG_LVL = savedLevel_;
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
    }

    // The log since the last call, without timestamps.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> lines =
            device_testing::LogLines(home_.UserFolder() + "/PodManager.log");
        // The file is read whole each time and the lines already handed out are skipped: with 5
        // seen and 8 in the file, the last 3 are returned.
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(seenLogLines_),
                                       lines.end());
        seenLogLines_ = lines.size();
        return fresh;
    }
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls = fake_.Calls();
        // Starts a new record, so the next call returns later calls only.
        fake_.Reset();
        return calls;
    }

    // A device object after Init, with the log and the call record of Init dropped.
    template <typename Device>
    std::unique_ptr<Device> Opened() {
        // The constructor binds the library, so this has to come after SetUp's override.
        auto device = std::make_unique<Device>();
        // KT410 objects get the RM270's IDs too; the KT410 tests look at commands and not at IDs.
        // What SetDeviceFound was given before Opened() decides what Init finds here.
        device->Init(kWindow, kRM270.ProductID, kRM270.VendorID);
        // Called for its side effect, moving the mark past Init's lines. Answers for the commands
        // have to be scripted after Opened(), since the double is reset here.
        TakeLog();
        fake_.Reset();
        loop_.Clear();
        return device;
    }

    // Declared before log_, so the log file is closed while its folder still exists.
    testing_support::TempHome home_;
    platform::RecordingEventLoop loop_;
    platform::ScriptedMessageBoxes boxes_;
    FakeControl fake_;
    std::unique_ptr<TLogFile> log_;
    int savedLevel_ = 2;
    // How many lines of the log TakeLog has handed out so far.
    std::size_t seenLogLines_ = 0;
};

// One byte for each of the 14 past days; days 1, 3 and 14 are set.
const std::vector<std::uint8_t> kFlags = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST_F(ScriptedDriver, InitSelectsTheModelAndDiscoversWithTheWindow) {
    RM270Class device;
    device.Init(kWindow, kRM270.ProductID, kRM270.VendorID);
    EXPECT_TRUE(device.IsDeviceAvilable());
    // The order matters: the model is selected, then the device looked for, then the delay set.
    // The product ID comes before the vendor ID.
    EXPECT_THAT(TakeCalls(),
                ElementsAre("USB_SetPVID 010D 0FDE", "tDeviceIni 1234", "SetDelaytime 50"));
    EXPECT_THAT(TakeLog(), ElementsAre("DEBUG | DeviceInit **WindowHandle** - [1234]",
                                       "DEBUG | dll_SetDelayTime"));

    // Only the low byte of tDeviceIni's answer counts; a small handle still shows two digits.
    fake_.SetDeviceFound(0x100);
    // 0x100 is not zero, but its low byte is, so a test of the whole integer would wrongly report
    // a device. The same object can be initialised again for another model.
    device.Init(0x5, kKT410.ProductID, kKT410.VendorID);
    EXPECT_FALSE(device.IsDeviceAvilable());
    EXPECT_THAT(TakeLog(), ElementsAre("DEBUG | DeviceInit **WindowHandle** - [05]",
                                       "DEBUG | dll_SetDelayTime"));
    EXPECT_THAT(boxes_.Shown(), IsEmpty());
}

TEST_F(ScriptedDriver, CommandAnsweredAtOnceLogsOneLineAndProcessesMessagesTwice) {
    auto device = Opened<TransportDevice>();
    fake_.Reply(kFlags);
    TBuff reply;
    // The third argument counts the bytes to send with the command byte included, so it is 1
    // without parameters. The fourth is the number of bytes the answer must have.
    device->SendCommandArray(0x0D, TCommandParams{}, 1, 14, reply);
    EXPECT_EQ(reply, kFlags);
    EXPECT_THAT(TakeLog(), ElementsAre("DEBUG | SendCommandArray **Command** - Command:[0D]"));
    EXPECT_THAT(TakeCalls(), ElementsAre("SendCommand 0D want 14"));
    // Once before and once after the command is dealt with; after a failed attempt the pause falls
    // between the two.
    EXPECT_THAT(loop_.Calls(), ElementsAre("process", "process"));
}

// A refusal (255) and a short reply both count as failures; each is followed by a new discovery
// with the stored window and a pause, and the third attempt's reply is taken.
TEST_F(ScriptedDriver, CommandAnsweredTheThirdTimeRetriesTwice) {
    fake_.SetDeviceFound(0);
    auto device = Opened<TransportDevice>();
    // The command below is sent all the same: sending does not depend on what Init found.
    ASSERT_FALSE(device->IsDeviceAvilable());
    fake_.SetDeviceFound(1);
    // 255 is more than the 14 bytes wanted, so asking only for enough bytes would take it for an
    // answer. 5 is too few.
    fake_.Script({255, 5, kFakeAnswer});
    fake_.Reply(kFlags);
    TBuff reply;
    device->SendCommandArray(0x0D, TCommandParams{}, 1, 14, reply);
    EXPECT_EQ(reply, kFlags);
    // The command appears in hexadecimal in one line and in decimal in the other: [0D] and [13]
    // are the same command.
    EXPECT_THAT(
        TakeLog(),
        ElementsAre("DEBUG | SendCommandArray **Command** - Command:[0D]",
                    "DEBUG | SendCommandArray *Retry* - Command:[13] ExpectedResultLength = 14 "
                    "retSize = 255",
                    "DEBUG | SendCommandArray **Command** - Command:[0D]",
                    "DEBUG | SendCommandArray *Retry* - Command:[13] ExpectedResultLength = 14 "
                    "retSize = 5",
                    "DEBUG | SendCommandArray **Command** - Command:[0D]"));
    // A new discovery repeats tDeviceIni and SetDelaytime, but not USB_SetPVID: the model stays
    // selected.
    EXPECT_THAT(TakeCalls(),
                ElementsAre("SendCommand 0D want 14", "tDeviceIni 1234", "SetDelaytime 50",
                            "SendCommand 0D want 14", "tDeviceIni 1234", "SetDelaytime 50",
                            "SendCommand 0D want 14"));
    // A failed attempt gives process, sleep 500, process, and a successful one process, process.
    // Two failures and a success make the eight entries.
    EXPECT_THAT(loop_.Calls(), ElementsAre("process", "sleep 500", "process", "process",
                                           "sleep 500", "process", "process", "process"));
    // The retries found the device, but availability is what Init found.
    EXPECT_FALSE(device->IsDeviceAvilable());
}

TEST_F(ScriptedDriver, CommandNeverAnsweredFailsWith5003AfterThreeRetries) {
    auto device = Opened<TransportDevice>();
    fake_.Script({-1, -1, -1});
    TBuff reply;
    try {
        device->SendCommandArray(0x0D, TCommandParams{}, 1, 14, reply);
        FAIL() << "no exception";
    } catch (const EDeviceError& error) {
        // The exception's text is the bare error number; what happened is told by Cause() alone.
        EXPECT_STREQ(error.what(), "5003");
        EXPECT_EQ(
            error.Cause(),
            "command 0x0D: no answer after 3 attempts (SendCommand returned -1 for 14 bytes)");
    }
    const std::string command = "DEBUG | SendCommandArray **Command** - Command:[0D]";
    const std::string retry =
        "DEBUG | SendCommandArray *Retry* - Command:[13] ExpectedResultLength = 14 retSize = -1";
    // The third failure also logs a retry line, though no fourth command follows. The closing line
    // without *Retry* marks the giving up.
    EXPECT_THAT(TakeLog(),
                ElementsAre(command, retry, command, retry, command, retry,
                            "DEBUG | SendCommandArray - Command:[13] ExpectedResultLength = 14 "
                            "retSize = -1"));
    // The pause comes after the last attempt too, so a device that never answers costs three
    // pauses of 500.
    EXPECT_THAT(loop_.Calls(),
                ElementsAre("process", "sleep 500", "process", "process", "sleep 500", "process",
                            "process", "sleep 500", "process"));
    EXPECT_EQ(TakeCalls().size(), 9u) << "three commands, three discoveries, three delays";
}

// The cause tells the library's last answer and what the retries' discoveries found.
TEST_F(ScriptedDriver, FailedCommandCauseNamesTheCommandAndTheLastAnswer) {
    struct Case {
        // Earlier answers differ from the last one, so a cause built from the first answer would
        // fail the comparison.
        std::vector<std::int32_t> results;
        std::int32_t foundAgain;  // tDeviceIni's answer during the retries
        std::string cause;
    };
    // The added remark depends on how it ended: 255 as the last answer means busy, and a discovery
    // without success means not found again. With -1 and a device that was found there is no
    // remark, as the test above shows.
    const std::vector<Case> cases = {
        {{-1, -1, 255},
         1,
         "command 0x0C: no answer after 3 attempts (SendCommand returned 255 for 1 bytes; the "
         "device stayed busy)"},
        {{-1, 0, 0},
         0,
         "command 0x0C: no answer after 3 attempts (SendCommand returned 0 for 1 bytes; the "
         "device was not found again)"},
    };
    for (const Case& c : cases) {
        auto device = Opened<TransportDevice>();
        fake_.Script(c.results);
        // Set after Opened(), so Init still found the device and the retries alone are affected.
        fake_.SetDeviceFound(c.foundAgain);
        TBuff reply;
        try {
            // Three bytes are sent: the command and its parameters 5 and 1.
            device->SendCommandArray(0x0C, TCommandParams{5, 1}, 3, 1, reply);
            // Notes the failure without leaving the function, so the other cases still run.
            ADD_FAILURE() << "no exception for " << c.cause;
        } catch (const EDeviceError& error) {
            EXPECT_STREQ(error.what(), "5003");
            EXPECT_EQ(error.Cause(), c.cause);
        }
    }
}

TEST_F(ScriptedDriver, StringCommandAnsweredTheThirdTimeKeepsItsZeroBytes) {
    auto device = Opened<TransportDevice>();
    // -1 and 0 both count as failures here.
    fake_.Script({-1, 0, kFakeAnswer});
    fake_.Reply({'A', 'B', 'C'});
    std::string reply;
    device->SendCommandString(0x03, TCommandParams{}, 1, 15, reply);
    // The driver gives 3 letters and 12 zero bytes, and all 15 have to be kept. Building the
    // string up to the first zero would lose the padding, on which the serial checks rely for the
    // full length.
    EXPECT_EQ(reply, std::string("ABC") + std::string(12, '\0'));
    EXPECT_EQ(reply.size(), 15u);
    // A plain retry: no discovery, no message processing, no log, a longer pause.
    EXPECT_THAT(TakeCalls(), ElementsAre("SendCommand 03 want 15", "SendCommand 03 want 15",
                                         "SendCommand 03 want 15"));
    // One pause after each failure and none after the success.
    EXPECT_THAT(loop_.Calls(), ElementsAre("sleep 750", "sleep 750"));
    EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(ScriptedDriver, StringCommandNeverAnsweredFailsWithTheReadErrorText) {
    auto device = Opened<TransportDevice>();
    fake_.Script({-1, -1, -1});
    std::string reply;
    try {
        device->SendCommandString(0x03, TCommandParams{}, 1, 15, reply);
        FAIL() << "no exception";
    } catch (const EDeviceError& error) {
        // Unlike the array form, the string form puts a readable text and not "5003" into the
        // exception; the cause has the same shape in both.
        EXPECT_EQ(error.what(), appstrings::Text(appstrings::SMsgDeviceReadError));
        EXPECT_EQ(
            error.Cause(),
            "command 0x03: no answer after 3 attempts (SendCommand returned -1 for 15 bytes)");
    }
    // As with the array form, the last failure is followed by a pause as well.
    EXPECT_THAT(loop_.Calls(), ElementsAre("sleep 750", "sleep 750", "sleep 750"));
}

struct SerialCase {
    const char* name;
    // A std::string, because a reply may hold a zero byte in the middle, where a plain C string
    // would end.
    std::string reply;
    std::size_t commands;  // how many times the serial is asked for
    bool valid;
};

class RM270SerialReplies : public ScriptedDriver,
                           public ::testing::WithParamInterface<SerialCase> {};

// Each command here is answered in full, so the transport has nothing to retry. The repeated
// requests come from GetSerialNumber itself, which judges the content and gives up after three.
TEST_P(RM270SerialReplies, AreAskedForUntilTheyCarryTheModelBeforeTheFirstZero) {
    const SerialCase& c = GetParam();
    auto device = Opened<RM270Class>();
    fake_.Reply(std::vector<std::uint8_t>(c.reply.begin(), c.reply.end()));
    if (c.valid) {
        std::string expected = c.reply;
        // The answer is always 15 bytes; what the reply lacks is filled with zeros, and they stay
        // in the returned serial.
        expected.resize(15, '\0');
        EXPECT_EQ(device->GetSerialNumber(), expected);
    } else {
        try {
            device->GetSerialNumber();
            FAIL() << "no exception";
        } catch (const EDeviceError& error) {
            // This text differs from the one for a device that does not answer, so the two
            // failures can be told apart.
            EXPECT_STREQ(error.what(), "Error Message");
        }
    }
    EXPECT_EQ(TakeCalls(), std::vector<std::string>(c.commands, "SendCommand 03 want 15"));
}

// "XRM270" is accepted because the model may stand anywhere before the first zero. In the last
// case it stands behind the zero and does not count; the length 11 keeps the part after the zero
// in the string.
INSTANTIATE_TEST_SUITE_P(Replies, RM270SerialReplies,
                         ::testing::Values(SerialCase{"Valid", "RM2701234567890", 1, true},
                                           SerialCase{"ModelInside", "XRM270", 1, true},
                                           SerialCase{"AllZero", "", 3, false},
                                           SerialCase{"ModelAfterZero",
                                                      std::string("AB\0RM270123", 11), 3, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScriptedDriver, KT410SlotOutsideTheStoreFailsTheReadAfterTheClockRead) {
    auto device = Opened<KT410Class>();
    // Day number 9: yesterday would be slot 8, which no block holds.
    fake_.Reply({0x08, 0x30, 0x07, 0x00, 0x89, 75, 70});
    try {
        // The slot is 9 - 1 = 8, while the store has slots 0 to 7. The day number comes from the
        // device, so the clock has to be read before this can be noticed, and no record is asked
        // for afterwards.
        device->ReadData(1);
        FAIL() << "no exception";
    } catch (const EDeviceError& error) {
        EXPECT_STREQ(error.what(), "5003");
        EXPECT_EQ(error.Cause(), "no record slot 8 for DayIndex 1 (device day number 9)");
    }
    EXPECT_THAT(TakeCalls(), ElementsAre("SendCommand 05 want 7"));
    EXPECT_THAT(TakeLog(),
                ElementsAre("DEBUG | SendCommandArray **Command** - Command:[05]",
                            "DEBUG | CurrentPedometerDay: 9 PedometerDay: 8 DayIndex:1",
                            "ERROR | KT410Class.ReadData - no record slot 8 for DayIndex 1"));
    // Today is always slot 7.
    EXPECT_EQ(device->ReadData(0).size(), 32u);
    // The clock is read for today as well, although the slot does not depend on it.
    EXPECT_THAT(TakeCalls(), ElementsAre("SendCommand 05 want 7", "SendCommand 06 30 want 64"));
}

TEST_F(ScriptedDriver, KT410RefusesMalformedSerialsBeforeSendingAnything) {
    auto device = Opened<KT410Class>();
    // The last three have nine characters, so counting them is not enough: a letter beyond F, a
    // space and a sign, which number parsing might let through, each have to be refused.
    for (const std::string serial : {"", "12345678", "12345678G", "1234 5678", "-12345678"}) {
        EXPECT_THROW(device->SetSerialNumber(serial), EDeviceError) << serial;
    }
    // The returned serial is the model and the whole argument, XYZ included, although nine digits
    // are sent.
    EXPECT_THAT(TakeCalls(), IsEmpty());
    // Lower-case digits are digits; what follows the ninth is not sent.
    EXPECT_EQ(device->SetSerialNumber("abcdef012XYZ"), "KT410abcdef012XYZ");
    // The digits go out backwards, two to a byte, in two groups that each follow a 0x10. The first
    // five, a to e, become ED CB A0, and the last four, f012, become 02 10 F0 further on. The
    // loops count parameter bytes from 0, without the command byte.
    std::string block = "SendCommand 0F 00 10 ED CB A0";
    for (int i = 5; i <= 11; ++i)
        block += " 00";
    block += " 10 02 10 F0";
    // 0x10 keeps its distance of 11 bytes: parameters 1, 12, 23 and 34. The last two groups carry
    // no digits.
    for (int i = 16; i <= 61; ++i)
        block += (i == 23 || i == 34) ? " 10" : " 00";
    // No answer is wanted, so the command counts as done once it is sent.
    EXPECT_THAT(TakeCalls(), ElementsAre(block + " want 0"));
}

TEST_F(ScriptedDriver, RM270CannotStoreASerialNumber) {
    auto device = Opened<RM270Class>();
    // A different exception type from the one for device failures, thrown before anything is sent.
    EXPECT_THROW(device->SetSerialNumber("123456789"), ENotImplemented);
    EXPECT_THAT(TakeCalls(), IsEmpty());
}

// Without a usable library: the box once, then no device and every command failing at once.
void ExpectUnusable(const platform::ScriptedMessageBoxes& boxes, appstrings::Id text,
                    const platform::RecordingEventLoop& loop) {
    // The callers create two device objects and run several commands on each, so a box for each
    // failed command would give far more than two.
    ASSERT_EQ(boxes.Shown().size(), 2u) << "one box per device object";
    for (const platform::MessageBoxRequest& box : boxes.Shown()) {
        EXPECT_EQ(box.text, appstrings::Text(text));
        EXPECT_EQ(box.caption, appstrings::Text(appstrings::SAppTitle));
        EXPECT_EQ(box.buttons, platform::MessageButtons::Ok);
    }
    // Retrying cannot help when there is no library, so the pauses and the message processing of
    // the transport are left out.
    EXPECT_THAT(loop.Calls(), IsEmpty()) << "nothing to wait for";
}

// `problem`: what the cause says of the library after the command.
void ExpectEveryCommandFails(ORVDeviceClass& device, const std::string& problem) {
    // Init has to be harmless on an object without a library and simply find no device.
    device.Init(kWindow, kRM270.ProductID, kRM270.VendorID);
    EXPECT_FALSE(device.IsDeviceAvilable());
    // Takes any callable, so calls with different results and arguments share one check; `name`
    // tells which of them failed.
    auto expect5003 = [&](auto operation, const char* name) {
        try {
            operation();
            ADD_FAILURE() << name << ": no exception";
        } catch (const EDeviceError& error) {
            EXPECT_STREQ(error.what(), "5003") << name;
            // The pattern has to match the whole cause, hence the closing .* for the text about
            // the library.
            EXPECT_THAT(error.Cause(),
                        ::testing::MatchesRegex("command 0x[0-9A-F]{2} not sent: .*"))
                << name;
            // Compared as plain text and not in the pattern, because the file name's dot would
            // match any character there.
            EXPECT_THAT(error.Cause(), ::testing::HasSubstr(" not sent: " + problem)) << name;
        }
    };
    expect5003([&] { device.GetSerialNumber(); }, "GetSerialNumber");
    expect5003([&] { device.ReadData(0); }, "ReadData");
    // The flag commands are the RM270's. Storing a serial is tried on the KT410 alone, because the
    // RM270 answers with ENotImplemented, which the check above would not catch.
    if (dynamic_cast<RM270Class*>(&device)) {
        expect5003([&] { device.ReadFlagStatus(); }, "ReadFlagStatus");
        expect5003([&] { device.SetFlagStatus(1); }, "SetFlagStatus");
        expect5003([&] { device.UnSetFlagStatus(1); }, "UnSetFlagStatus");
        expect5003([&] { device.UnSetAllFlagStatus(); }, "UnSetAllFlagStatus");
    } else {
        expect5003([&] { device.SetSerialNumber("123456789"); }, "SetSerialNumber");
    }
}

TEST_F(ScriptedDriver, MissingLibraryIsReportedAndLeavesNoDevice) {
    // Replaces SetUp's override and has to stand before the two objects, which bind the library as
    // they are constructed.
    platform::OverrideLibraryLocation(kDriverLibraryName, home_.Root() + "/no-such/librmdll.so");
    RM270Class rm270;
    KT410Class kt410;
    // Known before Init is called, since the constructor has already tried to load the library.
    EXPECT_FALSE(rm270.IsDriverBound());
    // What follows the colon is the loader's own message, which is left open.
    ExpectEveryCommandFails(rm270, "cannot load librmdll.so: ");
    ExpectEveryCommandFails(kt410, "cannot load librmdll.so: ");
    ExpectUnusable(boxes_, appstrings::SMsgDriverLoadError, loop_);
    const std::vector<std::string> log = TakeLog();
    ASSERT_FALSE(log.empty());
    // The first line comes from constructing rm270, before any command was tried.
    EXPECT_THAT(log.front(), ::testing::StartsWith("ERROR | ORVDeviceClass.Create - cannot load"));
}

TEST_F(ScriptedDriver, MissingEntryPointIsReportedAndNoEntryPointIsCalled) {
    platform::OverrideLibraryLocation(kDriverLibraryName, FAKE_RMDLL_PARTIAL_FILE);
    // The record has to be read from this library, because fake_ controls a different one.
    FakeControl partial(FAKE_RMDLL_PARTIAL_FILE);
    RM270Class rm270;
    KT410Class kt410;
    ExpectEveryCommandFails(rm270, "librmdll.so lacks the entry points SetDelaytime");
    ExpectEveryCommandFails(kt410, "librmdll.so lacks the entry points SetDelaytime");
    ExpectUnusable(boxes_, appstrings::SMsgDriverFunctionsError, loop_);
    // One missing function makes the whole library unusable: those that are present are not called
    // either, not even by Init.
    EXPECT_THAT(partial.Calls(), IsEmpty());
    const std::vector<std::string> log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_THAT(log.front(), ::testing::HasSubstr("lacks the entry points SetDelaytime"));
}

TEST(EncodeBase64, HasTheStandardAlphabetAndNoFill) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // 0xFF gives 63 and 48, that is "/w", where padded base64 would add "==". FB FF BF splits into
    // 62, 63, 62, 63 and so reaches both special characters. Four zero bytes are 32 bits and need
    // 6 characters.
    const std::vector<Case> cases = {
        {{}, ""},
        {{'a', 'b', 'c'}, "YWJj"},
        {{0xFF}, "/w"},
        {{'a', 'b'}, "YWI"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x00, 0x00, 0x00, 0x00}, "AAAAAA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    }
    // The sizes of an RM270 and a KT410 day. Both divide by 3, so their text would have no fill in
    // padded base64 either.
    EXPECT_EQ(EncodeBase64(std::vector<std::uint8_t>(384, 0x5A)).size(), 512u);
    EXPECT_EQ(EncodeBase64(std::vector<std::uint8_t>(24, 0x5A)).size(), 32u);
}

TEST(KT410Slot, FollowsTheDeviceDayNumber) {
    struct Case {
        int current, dayIndex, slot;
    };
    // DayIndex 0 gives 7 whatever the day number. Otherwise the slot is the day number minus
    // DayIndex, plus 7 if that is negative: 3 - 1 = 2, and 3 - 4 = -1 becomes 6. The 7 is added
    // once and nothing is cut off, so 9 - 1 stays 8 and 0 - 8 becomes -1; ReadData has to refuse
    // such slots.
    const std::vector<Case> cases = {
        {3, 0, 7}, {3, 1, 2}, {3, 3, 0},  {3, 4, 6}, {3, 7, 3},  {0, 1, 6},
        {6, 1, 5}, {6, 7, 6}, {15, 0, 7}, {9, 1, 8}, {0, 8, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KT410Slot(c.current, c.dayIndex), c.slot)
            << "day number " << c.current << ", DayIndex " << c.dayIndex;
    }
}

}  // namespace
