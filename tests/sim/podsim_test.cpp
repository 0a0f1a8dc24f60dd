// The real podsim binary, run as other tests and the demo run it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/simulator_directory.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::TempFolder;
using Outcome = testing_support::ChildResult;
using testing_support::EnvironmentChanges;

class Podsim : public testing::Test {
  protected:
    Outcome Run(const std::vector<std::string>& arguments,
                const EnvironmentChanges& environment = {}) {
        return testing_support::RunChild(
            {.program = PODSIM_PATH, .arguments = arguments, .environment = environment});
    }

    // podsim --dir <dir> ...
    Outcome Sim(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--dir", dir_.Path().string()});
        return Run(arguments);
    }

    nlohmann::json Show(const std::string& name) {
        Outcome shown = Sim({"show", name});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return nlohmann::json::parse(shown.out, nullptr, false);
    }

    std::string DeviceFile(const std::string& name) {
        return testing_support::ReadFile((dir_.Path() / (name + ".dev")).string());
    }

    TempFolder dir_;
};

TEST_F(Podsim, PlugThenShowGivesTheDeviceAsJson) {
    ASSERT_EQ(Sim({"plug", "kt", "--model", "KT410", "--serial", "123456789", "--day-number", "5",
                   "--seed", "77"})
                  .exitCode,
              0);
    nlohmann::json kt = Show("kt");
    EXPECT_EQ(kt["model"], "KT410");
    EXPECT_EQ(kt["serial"], "123456789");
    EXPECT_EQ(kt["day_number"], 5);
    EXPECT_EQ(kt["seed"], 77);
    EXPECT_EQ(kt["plugged"], true);
    EXPECT_EQ(kt["knobs"]["busy"], 0);
    EXPECT_EQ(kt["knobs"]["swap_serial"], true);

    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270", "--flags", "10000000000001"}).exitCode, 0);
    nlohmann::json rm = Show("rm");
    EXPECT_EQ(rm["model"], "RM270");
    EXPECT_EQ(rm["serial"], "RM2700000000001");
    EXPECT_EQ(rm["flags"], "10000000000001");

    ASSERT_EQ(Sim({"plug", "factory", "--model", "KT410"}).exitCode, 0);
    EXPECT_EQ(Show("factory")["serial"], "000000000");
}

TEST_F(Podsim, UnplugKeepsTheMemoryAndPlugBringsItBack) {
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270", "--serial", "RM270ABCDEFGHIJ"}).exitCode, 0);
    ASSERT_EQ(Sim({"unplug", "rm"}).exitCode, 0);
    nlohmann::json away = Show("rm");
    EXPECT_EQ(away["plugged"], false);
    EXPECT_EQ(away["serial"], "RM270ABCDEFGHIJ");

    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    nlohmann::json back = Show("rm");
    EXPECT_EQ(back["plugged"], true);
    EXPECT_EQ(back["serial"], "RM270ABCDEFGHIJ");
}

TEST_F(Podsim, SetChangesKnobsAndState) {
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    Outcome set = Sim({"set", "rm", "busy=3", "vanish_after=2", "fail_writes=1", "refuse_open=1",
                       "flags=01010101010101", "feature_length=17"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    nlohmann::json rm = Show("rm");
    EXPECT_EQ(rm["knobs"]["busy"], 3);
    EXPECT_EQ(rm["knobs"]["vanish_after"], 2);
    EXPECT_EQ(rm["knobs"]["fail_writes"], true);
    EXPECT_EQ(rm["knobs"]["refuse_open"], true);
    EXPECT_EQ(rm["knobs"]["feature_length"], 17);
    EXPECT_EQ(rm["flags"], "01010101010101");
    ASSERT_EQ(Sim({"set", "rm", "vanish_after=off"}).exitCode, 0);
    EXPECT_EQ(Show("rm")["knobs"]["vanish_after"], -1);
}

// Every bad input fails with a message and leaves the device file byte for byte as it was.
TEST_F(Podsim, BadInputFailsAndWritesNothing) {
    ASSERT_EQ(Sim({"plug", "kt", "--model", "KT410"}).exitCode, 0);
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    std::string kt = DeviceFile("kt");
    std::string rm = DeviceFile("rm");
    const std::vector<std::vector<std::string>> cases = {
        {"plug", "new", "--model", "RM999"},
        {"plug", "new"},
        {"plug", "new", "--model", "KT410", "--serial", "12345678"},
        {"plug", "new", "--model", "KT410", "--serial", "12345678x"},
        {"plug", "new", "--model", "RM270", "--serial", "RM270-sixteen-ch"},
        {"plug", "new", "--model", "RM270", "--flags", "0101"},
        {"plug", "new", "--model", "KT410", "--day-number", "16"},
        {"plug", "new", "--model", "KT410", "--seed", "-1"},
        {"plug", "kt", "--model", "RM270"},  // it is a KT410
        {"plug", "kt", "--model", "KT410", "--serial", "1"},
        {"set", "kt", "busy=1", "nosuchknob=1"},  // the good first key is not kept either
        {"set", "kt", "busy=-1"},
        {"set", "kt", "busy"},
        {"set", "rm", "serial=RM270\x01"},
        {"set", "rm", "vanish_after=0"},
        {"set", "ghost", "busy=1"},
        {"show", "ghost"},
        {"unplug", "ghost"},
        {"trace", "ghost"},
        {"trace", "kt", "--all"},
        {"show", "../kt"},
        {"frobnicate", "kt"},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const auto& a : arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        Outcome outcome = Sim(arguments);
        EXPECT_NE(outcome.exitCode, 0);
        EXPECT_NE(outcome.err.find("podsim: "), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(DeviceFile("kt"), kt);
    EXPECT_EQ(DeviceFile("rm"), rm);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "new.dev"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "ghost.dev"));
}

TEST_F(Podsim, TracePrintsEveryReportAndClears) {
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    EXPECT_EQ(Sim({"trace", "rm"}).out, "");
    sim::SimulatorDirectory bus(dir_.Path());
    std::string error;
    ASSERT_TRUE(bus.Update(
        "rm",
        [](sim::DeviceState& device, std::vector<std::string>& trace) {
            std::vector<std::uint8_t> header = {0, 'U', 'S', 'B', 'C', 0, 1, 2, 0};
            std::vector<std::uint8_t> command = {0, 0x0D, 0, 0, 0, 0, 0, 0, 0};
            std::vector<std::uint8_t> feature(17, 0);
            return sim::HandleOutputReport(device, sim::InterfaceKind::Command, header, trace) &&
                   sim::HandleOutputReport(device, sim::InterfaceKind::Data, command, trace) &&
                   sim::HandleFeatureRequest(device, sim::InterfaceKind::Data, feature, trace);
        },
        error))
        << error;
    std::string feature = "feature data";
    for (int i = 0; i < 17; ++i)
        feature += " 00";
    const std::string expected =
        "out command 00 55 53 42 43 00 01 02 00\n"
        "out data 00 0d 00 00 00 00 00 00 00\n" +
        feature + "\n";
    EXPECT_EQ(Sim({"trace", "rm", "--clear"}).out, expected);
    Outcome after = Sim({"trace", "rm"});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.out, "");
}

TEST_F(Podsim, DirectoryComesFromTheEnvironment) {
    const EnvironmentChanges directory = {{"RMDLL_SIMULATOR", dir_.Root()}};
    ASSERT_EQ(Run({"plug", "env", "--model", "KT410"}, directory).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "env.dev"));
    Outcome none = Run({"show", "env"}, {{"RMDLL_SIMULATOR", std::nullopt}});
    EXPECT_NE(none.exitCode, 0);
    EXPECT_NE(none.err.find("RMDLL_SIMULATOR"), std::string::npos);
}

TEST_F(Podsim, HelpListsTheKnobsAndUhidChecksItsArguments) {
    Outcome help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* knob : {"busy=", "vanish_after=", "fail_writes=", "refuse_open=",
                             "swap_serial=", "command_interface="}) {
        EXPECT_NE(help.out.find(knob), std::string::npos) << knob;
    }
    EXPECT_NE(help.out.find("podsim uhid NAME"), std::string::npos);
    // The devices themselves are tested in the qemu rig; here only what fails before them.
    Outcome unknownModel = Run({"uhid", "pod", "--model", "RM999"});
    EXPECT_EQ(unknownModel.exitCode, 2);
    EXPECT_NE(unknownModel.err.find("RM999"), std::string::npos) << unknownModel.err;
    Outcome noName = Run({"uhid"});
    EXPECT_EQ(noName.exitCode, 2);
}

}  // namespace
