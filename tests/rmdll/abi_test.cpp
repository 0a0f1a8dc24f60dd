// The built library through its C exports, on the simulated bus, with virtual pedometers made
// by podsim; what the devices saw is read back from their traces.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/models.h"
#include "rmdll/rmdll.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_trace.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// The exports as an application binds them: by name, from a freshly loaded copy of the library,
// so every test starts from the zeroed state of a newly started process.
struct Library {
    void* handle = nullptr;
    // decltype takes each type from the header without using the function, so the pointers follow
    // the declarations and the test need not link against the library.
    decltype(&::USB_SetPVID) USB_SetPVID = nullptr;
    decltype(&::CloseDevice) CloseDevice = nullptr;
    decltype(&::tDeviceIni) tDeviceIni = nullptr;
    decltype(&::SendCommand) SendCommand = nullptr;
    decltype(&::SetDelaytime) SetDelaytime = nullptr;
    decltype(&::ResetDevice) ResetDevice = nullptr;
    decltype(&::SetDevID) SetDevID = nullptr;

    // The type is deduced from the member passed in, so the untyped address from dlsym gets the
    // right signature. A missing export is reported by name, and the member then holds null.
    template <typename Function>
    void Bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        EXPECT_NE(function, nullptr) << name;
    }

    bool Load(const fs::path& file) {
        // RTLD_NOW resolves every symbol at once, so an unresolved one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps these exports out of the lookups of libraries loaded
        // later.
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << dlerror();
            return false;
        }
        Bind(USB_SetPVID, "USB_SetPVID");
        Bind(CloseDevice, "CloseDevice");
        Bind(tDeviceIni, "tDeviceIni");
        Bind(SendCommand, "SendCommand");
        Bind(SetDelaytime, "SetDelaytime");
        Bind(ResetDevice, "ResetDevice");
        Bind(SetDevID, "SetDevID");
        return true;
    }

    ~Library() {
        // The handle is null when the test was skipped or the load failed, and dlclose must not be
        // given that.
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a final newline `end` is npos, and the huge count this gives is cut by substr to
        // the rest of the text. A newline at the very end adds no empty line: "a\nb\n" gives "a"
        // and "b".
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// "00 0d 00 ..." for `length` bytes: the bytes given, then zeros.
std::string Hex(std::vector<std::uint8_t> bytes, std::size_t length) {
    bytes.resize(length, 0);
    std::string text;
    // Room for two digits, a space and the terminating zero, which is exactly what one byte
    // prints.
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x ", b);
        text += byte;
    }
    // Drops the space after the last byte. The text must not be empty here, so `length` has to be
    // at least 1.
    text.pop_back();
    return text;
}

// Gives each test its own bus folder and its own loaded library. Tests plug virtual devices in
// through podsim, call the exports, and compare the lines each device traced. Unless a test sets
// mismatchExpected_, a read of the wrong length fails it, both in Trace and at the end over the
// whole bus.
class SimulatedBus : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef PODSIM_PROGRAM
        GTEST_SKIP() << "podsim is not part of this build";
#else
        fs::create_directories(Bus());
        // Set before the library is loaded, so the value is there whenever the library looks for
        // it. It belongs to the whole process, which is why TearDown removes it.
        ASSERT_EQ(setenv("RMDLL_SIMULATOR", Bus().c_str(), 1), 0);
        // dlopen hands back the copy already loaded when it is given the same file again. A new
        // file in each test's folder makes sure the library's static state starts afresh.
        const fs::path copy = dir_.Path() / "librmdll.so";
        fs::copy_file(RMDLL_LIBRARY_FILE, copy);
        ASSERT_TRUE(lib_.Load(copy));
#endif
    }

    void TearDown() override {
        // Also covers devices whose trace the test never asked for.
        if (!mismatchExpected_)
            testing_support::ExpectNoMismatchInDirectory(Bus());
        unsetenv("RMDLL_SIMULATOR");
    }

    fs::path Bus() const {
        return dir_.Path() / "bus";
    }

    std::string Podsim(const std::string& arguments) {
#ifdef PODSIM_PROGRAM
        std::vector<std::string> words = {"--dir", Bus().string()};
        for (std::string& word : testing_support::Words(arguments))
            words.push_back(std::move(word));
        const testing_support::ChildResult result =
            testing_support::RunChild({.program = PODSIM_PROGRAM, .arguments = words});
        EXPECT_EQ(result.exitCode, 0) << "podsim " << arguments << ": " << result.err;
        return result.out;
#else
        // Without podsim SetUp has skipped the test already, so this branch only has to compile.
        return arguments;
#endif
    }

    void Plug(const std::string& name, const char* model) {
        Podsim("plug " + name + " --model " + model);
    }

    // What the device saw since the last call; a read of the wrong length fails the test
    // unless it asked for one.
    std::vector<std::string> Trace(const std::string& name) {
        // --clear empties the trace after printing it, so the indices and sizes the tests check
        // count from the previous call.
        std::vector<std::string> trace = Lines(Podsim("trace " + name + " --clear"));
        if (!mismatchExpected_)
            testing_support::ExpectNoMismatch(trace);
        return trace;
    }

    void SelectRm270() {
        // The product comes before the vendor in this call.
        lib_.USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    }

    testing_support::TempFolder dir_;
    // Declared after dir_ and so destroyed before it: the library is unloaded before the folder
    // holding its file goes.
    Library lib_;
    // Set it before the first Trace of a test that reads a wrong length on purpose; it also turns
    // off the check in TearDown.
    bool mismatchExpected_ = false;
};

// Counting from 0, byte 6 is the length, 0e for a reply of 14 and 3f for a block of 63. Byte 7 is
// 02 before a write, 01 before a read and 04 for a reset. Byte 8 is the target that SetDevID
// chose.
const std::string kWriteHeaderOneByte = "out command 00 55 53 42 43 00 01 02 00";

TEST_F(SimulatedBus, CommandWithReplySendsBothHeadersAndReadsSeventeenByteFeature) {
    Plug("pod", "RM270");
    SelectRm270();
    std::array<std::uint8_t, 14> reply{};
    // A filler other than zero, so bytes the library left unwritten do not pass for zeros from the
    // device.
    reply.fill(0xEE);
    // The length of 1 counts the command byte itself, so a command without parameters passes null
    // and 1. The result is the number of reply bytes.
    ASSERT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply.data(), 14), 14);
    const std::vector<std::string> trace = Trace("pod");
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0], kWriteHeaderOneByte);
    EXPECT_EQ(trace[1], "out data " + Hex({0x00, 0x0D}, 9));
    EXPECT_EQ(trace[2], "out command 00 55 53 42 43 00 0e 01 00");
    const std::string featurePrefix = "feature data ";
    ASSERT_EQ(trace[3].rfind(featurePrefix, 0), 0u) << trace[3];
    // Each byte takes two digits and a space, less the last space: 17 * 3 - 1 is 50 characters.
    EXPECT_EQ(trace[3].size(), featurePrefix.size() + 17 * 3 - 1) << "17 bytes read";
    std::vector<std::uint8_t> delivered(reply.begin(), reply.end());
    // The feature report starts with a 00 that is not handed to the caller. With it put back, 1 +
    // 14 = 15 bytes are compared, which leaves the last two of the 17 out.
    delivered.insert(delivered.begin(), 0x00);
    EXPECT_EQ(trace[3].substr(featurePrefix.size(), 15 * 3 - 1), Hex(delivered, 15));
}

// The library copies what it was asked for; only the device knows the reply was shorter.
TEST_F(SimulatedBus, ReadOfAnotherLengthThanTheReplyIsMarkedInTheTrace) {
    Plug("pod", "RM270");
    SelectRm270();
    mismatchExpected_ = true;
    std::array<std::uint8_t, 15> reply{};
    ASSERT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply.data(), 15), 15);
    const std::vector<std::string> trace = Trace("pod");
    EXPECT_EQ(testing_support::MismatchLines(trace),
              std::vector<std::string>{"mismatch read header asks 15 bytes, the reply has 14"});
    // The same command with the right length: the earlier mismatch line was cleared with the
    // trace, so none may be left.
    ASSERT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply.data(), 14), 14);
    EXPECT_TRUE(testing_support::MismatchLines(Trace("pod")).empty());
}

TEST_F(SimulatedBus, CommandWithoutReplyWritesNoReadHeader) {
    Plug("pod", "RM270");
    SelectRm270();
    const std::uint8_t parameter[2] = {3, 1};
    std::uint8_t untouched = 0xEE;
    // Three bytes are the command and its two parameters. With a reply length of 0 the buffer is
    // ignored, even though a valid pointer is passed.
    EXPECT_EQ(lib_.SendCommand(0x0C, parameter, 3, &untouched, 0), 0);
    EXPECT_EQ(untouched, 0xEE);
    const std::vector<std::string> trace = Trace("pod");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "out command 00 55 53 42 43 00 03 02 00");
    EXPECT_EQ(trace[1], "out data " + Hex({0x00, 0x0C, 3, 1}, 9));
}

// 63 bytes on 9-byte reports: eight reports, the last with seven block bytes and one zero.
TEST_F(SimulatedBus, LongBlockIsCutIntoOutputReports) {
    Plug("kt", "KT410");
    lib_.USB_SetPVID(kKT410.ProductID, kKT410.VendorID);
    std::vector<std::uint8_t> block(63);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Every byte has a value of its own, from 0x80 up to 0xBE, so a byte lost or moved between
        // reports would show.
        block[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    block[0] = 0x0F;
    // The command byte is passed separately, so the parameters start at block[1], while the length
    // of 63 counts both.
    EXPECT_EQ(lib_.SendCommand(0x0F, block.data() + 1, 63, nullptr, 0), 0);
    const std::vector<std::string> trace = Trace("kt");
    ASSERT_EQ(trace.size(), 9u);
    EXPECT_EQ(trace[0], "out command 00 55 53 42 43 00 3f 02 00");
    for (std::size_t report = 0; report < 8; ++report) {
        std::vector<std::uint8_t> expected = {0x00};
        // Report r carries bytes 8r to 8r + 7. The last one, r = 7, has only 56 to 62, and Hex
        // fills its ninth place with a zero.
        for (std::size_t i = report * 8; i < std::min<std::size_t>(report * 8 + 8, 63); ++i) {
            expected.push_back(block[i]);
        }
        EXPECT_EQ(trace[1 + report], "out data " + Hex(expected, 9)) << report;
    }
}

TEST_F(SimulatedBus, BlockLongerThanSixtyFourBytesSendsNothing) {
    Plug("pod", "RM270");
    SelectRm270();
    // 64 parameters and the command byte make 65, one more than the limit. The call is refused
    // before even a header goes out.
    const std::vector<std::uint8_t> parameter(64, 0x11);
    std::uint8_t reply[14];
    EXPECT_EQ(lib_.SendCommand(0x0D, parameter.data(), 65, reply, 14), -1);
    EXPECT_TRUE(Trace("pod").empty());
}

TEST_F(SimulatedBus, TargetByteFollowsSetDevIdAndResetIgnoresIt) {
    Plug("pod", "RM270");
    SelectRm270();
    EXPECT_EQ(lib_.ResetDevice(), 0) << "closed: nothing written";
    // The character '1' is returned as given but reaches the device as the number 01, the last
    // byte of the header below.
    EXPECT_EQ(lib_.SetDevID('1'), '1');
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, nullptr, 0), 0);
    ASSERT_EQ(lib_.tDeviceIni(nullptr), 1);
    EXPECT_EQ(lib_.ResetDevice(), 1);
    const std::vector<std::string> trace = Trace("pod");
    // The write header, its data report and the reset header: discovery itself adds no line. The
    // reset carries target 00 although '1' is still selected.
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0], "out command 00 55 53 42 43 00 01 02 01");
    EXPECT_EQ(trace[2], "out command 00 55 53 42 43 00 00 04 00");
}

TEST_F(SimulatedBus, BusyDeviceIsAskedAgainWithinTheWindow) {
    Plug("pod", "RM270");
    SelectRm270();
    Podsim("set pod busy=3");
    std::uint8_t reply[14];
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), 14);
    const std::vector<std::string> trace = Trace("pod");
    // Three busy answers and then the real one make four attempts, each with its own read header.
    // With the two reports of the command that is 2 + 4 * 2 = 10 lines; the command itself is sent
    // once.
    ASSERT_EQ(trace.size(), 2u + 4 * 2);  // four read headers, four feature reads
}

TEST_F(SimulatedBus, DeviceBusyForLongerThanTheWindowGives255) {
    Plug("pod", "RM270");
    SelectRm270();
    // Far more busy answers than fit in the window, so the time runs out first. The result is 255,
    // apart from the -1 of a failed exchange.
    Podsim("set pod busy=1000000");
    std::uint8_t reply[14] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), 255);
    // The window is counted in whole milliseconds, as the tick count is, so it may end up to
    // one millisecond short of 500 on a finer clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(499));
    EXPECT_EQ(reply[0], 0) << "the buffer is not touched";
}

TEST_F(SimulatedBus, UnplugBetweenCallsFailsUntilPluggedAgain) {
    Plug("pod", "RM270");
    SelectRm270();
    std::uint8_t reply[14];
    ASSERT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), 14);
    Podsim("unplug pod");
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    // Asked twice, to show that a failed call does not make the next one succeed while the device
    // is away.
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    Plug("pod", "RM270");
    // No tDeviceIni is needed here: after the unplug, SendCommand finds the device again by
    // itself.
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), 14);
}

TEST_F(SimulatedBus, UnplugInsideAnExchangeFails) {
    Plug("pod", "RM270");
    SelectRm270();
    std::uint8_t reply[14];
    // Gone after the header: the command report cannot be written.
    Podsim("set pod vanish_after_reports=1");
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    Plug("pod", "RM270");
    // Gone after the command block: every reply attempt fails for the whole window.
    Podsim("set pod vanish_after_reports=off vanish_after=1");
    // The result is -1 and not 255: a device that has gone is told apart from one that stays busy.
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
}

TEST_F(SimulatedBus, TwoDevicesOfTheModelMakeDiscoveryRefuse) {
    Plug("one", "RM270");
    Plug("two", "RM270");
    Plug("other", "KT410");
    SelectRm270();
    // With two devices of the selected model neither is chosen, and both traces stay empty. The
    // KT410 does not count, as the last check shows: it is still plugged in when discovery
    // succeeds.
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 0);
    std::uint8_t reply[14];
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    EXPECT_TRUE(Trace("one").empty());
    EXPECT_TRUE(Trace("two").empty());
    Podsim("unplug two");
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 1);
}

TEST_F(SimulatedBus, DeviceWithoutCommandCollectionIsNotFound) {
    Plug("pod", "RM270");
    Podsim("set pod command_interface=0");
    SelectRm270();
    // The device is plugged in and its ids match, yet without the command interface it is not
    // found, and nothing is written to it.
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 0);
    std::uint8_t reply[14];
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    EXPECT_TRUE(Trace("pod").empty());
}

TEST_F(SimulatedBus, DiscoveryNeedsTheIdsAndCloseIsHarmlessTwice) {
    Plug("pod", "RM270");
    // Closing before anything was opened must do no harm either.
    lib_.CloseDevice();
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 0) << "vendor and product 0 match nothing";
    SelectRm270();
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 1);
    lib_.CloseDevice();
    lib_.CloseDevice();
    EXPECT_EQ(lib_.ResetDevice(), 0);
    EXPECT_EQ(lib_.SetDelaytime(100000), 100000);
    std::uint8_t reply[14];
    // The exchange opens the device again by itself after CloseDevice.
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), 14);
}

// A device that cannot be opened leaves the command record's last attempt failed: the exchange
// then refuses without a discovery until tDeviceIni tries again.
TEST_F(SimulatedBus, FailedOpenNeedsAnExplicitDiscovery) {
    Plug("pod", "RM270");
    Podsim("set pod refuse_open=1");
    SelectRm270();
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 0);
    Podsim("set pod refuse_open=0");
    std::uint8_t reply[14];
    // The device could be opened by now, but the call still fails and its trace stays empty, so no
    // new attempt reached it. This differs from an unplugged device, which SendCommand looks for
    // again on its own.
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), -1);
    EXPECT_TRUE(Trace("pod").empty());
    EXPECT_EQ(lib_.tDeviceIni(nullptr), 1);
    EXPECT_EQ(lib_.SendCommand(0x0D, nullptr, 1, reply, 14), 14);
}

}  // namespace
