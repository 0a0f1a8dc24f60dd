// The real podsim binary, run as other tests and the demo run it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pod/version.h"
#include "sim/simulator_directory.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::TempFolder;
using Outcome = testing_support::ChildResult;
using testing_support::EnvironmentChanges;
using testing_support::Joined;

// With the error code, a directory that does not exist gives an empty list instead of an
// exception. The sort is needed because the iterator promises no order.
std::vector<std::string> DirectoryEntries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every test has a temporary simulator directory of its own, and each call starts a new podsim
// process. Whatever one call leaves for the next must therefore have gone through the files there.
class Podsim : public testing::Test {
  protected:
    Outcome Run(const std::vector<std::string>& arguments,
                const EnvironmentChanges& environment = {}) {
        return testing_support::RunChild(
            {.program = PODSIM_PATH, .arguments = arguments, .environment = environment});
    }

    // podsim --dir <dir> ...
    Outcome Sim(std::vector<std::string> arguments) {
        // The option goes in front of the subcommand. The arguments are taken by value, so the
        // caller's list stays as it was and can still be used for its messages.
        arguments.insert(arguments.begin(), {"--dir", dir_.Path().string()});
        return Run(arguments);
    }

    nlohmann::json Show(const std::string& name) {
        Outcome shown = Sim({"show", name});
        // EXPECT, because an ASSERT cannot be used in a function that returns a value. The false
        // below makes text that is not JSON a discarded value instead of an exception from the
        // parser.
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return nlohmann::json::parse(shown.out, nullptr, false);
    }

    // The raw text of the file, for tests that must show that not one byte has changed.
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

    // The flags are one digit for each of fourteen days. No serial is given, so the device gets a
    // generated one of fifteen characters; a KT410 without one, further down, starts with nine
    // zeros.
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

    // Plugging in again without --serial must bring back the stored serial, not the generated one
    // a new device would get.
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    nlohmann::json back = Show("rm");
    EXPECT_EQ(back["plugged"], true);
    EXPECT_EQ(back["serial"], "RM270ABCDEFGHIJ");
}

TEST_F(Podsim, SetChangesKnobsAndState) {
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    // Several keys in one call, of different kinds: the 1 for a yes-or-no knob comes back as true
    // in the JSON, while counts stay numbers.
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
    // "off" is stored as -1, the value the model itself uses once the knob has fired. A 0 is
    // refused, as the next test shows.
    ASSERT_EQ(Sim({"set", "rm", "vanish_after=off"}).exitCode, 0);
    EXPECT_EQ(Show("rm")["knobs"]["vanish_after"], -1);
}

// Every bad input fails with a message and leaves the device file byte for byte as it was.
TEST_F(Podsim, BadInputFailsAndWritesNothing) {
    ASSERT_EQ(Sim({"plug", "kt", "--model", "KT410"}).exitCode, 0);
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    std::string kt = DeviceFile("kt");
    std::string rm = DeviceFile("rm");
    // Several cases are just past a limit: eight digits where a KT410 serial has nine, sixteen
    // characters where the generated RM270 serial has fifteen, day number 16 where 15 is the
    // highest. "../kt" would point outside the directory if it were used as a file name.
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
        // Only "not zero", because the list mixes usage errors, which exit with 2, and failures
        // such as an unknown device, which exit with 1. The exact codes are checked in the tests
        // further down.
        EXPECT_NE(outcome.exitCode, 0);
        EXPECT_NE(outcome.err.find("podsim: "), std::string::npos) << outcome.err;
    }
    // Compared once after all the cases, so a difference here does not say which case made it.
    EXPECT_EQ(DeviceFile("kt"), kt);
    EXPECT_EQ(DeviceFile("rm"), rm);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "new.dev"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "ghost.dev"));
}

TEST_F(Podsim, TracePrintsEveryReportAndClears) {
    ASSERT_EQ(Sim({"plug", "rm", "--model", "RM270"}).exitCode, 0);
    EXPECT_EQ(Sim({"trace", "rm"}).out, "");
    // The reports go in through the directory class in this process, and podsim reads them back in
    // another. The test therefore covers the stored trace and not only its printing.
    sim::SimulatorDirectory bus(dir_.Path());
    std::string error;
    ASSERT_TRUE(bus.Update(
        "rm",
        [](sim::DeviceState& device, std::vector<std::string>& trace) {
            // Announces a block of one byte, the flag command 0x0D. No read header is sent, so the
            // trace has three lines and not the four of a full exchange.
            std::vector<std::uint8_t> header = {0, 'U', 'S', 'B', 'C', 0, 1, 2, 0};
            std::vector<std::uint8_t> command = {0, 0x0D, 0, 0, 0, 0, 0, 0, 0};
            // One byte for the report ID and sixteen for the fourteen flags with their padding.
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
    // The call that clears still prints everything first; only the next one finds the trace empty.
    EXPECT_EQ(Sim({"trace", "rm", "--clear"}).out, expected);
    Outcome after = Sim({"trace", "rm"});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.out, "");
}

// Uses Run and not Sim, since Sim would pass --dir and hide the variable. In the second call
// nullopt takes the variable out of the child's environment, and the message has to name it.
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
    // The equals sign is part of the search, so a knob must be listed as a key and not merely
    // mentioned in the text.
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

// Run passes no --dir here, and the empty error output shows that help and version do not ask for
// one. A subcommand's help carries its name in the usage line: "plug --help" gives "Usage: podsim
// plug [OPTIONS]".
TEST_F(Podsim, HelpAndVersionGoToStandardOutputAndSucceed) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"-h"}, {"plug", "--help"}, {"set", "-h"}, {"uhid", "--help"}, {"--version"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(Joined(arguments));
        Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err, "");
        if (arguments[0] == "--version") {
            EXPECT_EQ(outcome.out, std::string("podsim ") + PODMANAGER_VERSION_TEXT + "\n");
        } else {
            const std::string command = arguments.size() > 1 ? " " + arguments[0] : "";
            EXPECT_NE(outcome.out.find("Usage: podsim" + command + " [OPTIONS]"), std::string::npos)
                << outcome.out;
        }
    }
    EXPECT_NE(Run({"set", "--help"}).out.find("vanish_after="), std::string::npos)
        << "set's own help lists the keys";
}

// A usage error is one line saying what is wrong and one naming the help to read; exit 2.
TEST_F(Podsim, UsageErrorsAreOneLineAndAPointerToTheRightHelp) {
    // Some cases need a device that exists, such as the one that plugs it in as another model. Its
    // file is also what must not change.
    ASSERT_EQ(Sim({"plug", "pod", "--model", "KT410"}).exitCode, 0);
    const std::string kt = DeviceFile("pod");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        std::string command;  // whose --help the second line names
    };
    const std::vector<Case> cases = {
        {{}, "no command given", "podsim"},
        {{"frob", "pod"}, "unknown command \"frob\"", "podsim"},
        {{"--frob"}, "unknown option --frob", "podsim"},
        {{"plug", "new"}, "--model is required", "podsim plug"},
        {{"plug", "new", "--model"}, "--model wants a value", "podsim plug"},
        {{"plug", "new", "--model", "RM999"},
         "--model: unknown model \"RM999\" (known: RM270, KT410)",
         "podsim plug"},
        {{"plug", "new", "--model", "RM270", "--seed", "x"},
         "--seed: \"x\" is not a whole number from 0 to 4294967295",
         "podsim plug"},
        {{"plug", "new", "--model", "KT410", "--serial", "1"},
         "--serial: a KT410 serial is nine digits",
         "podsim plug"},
        {{"plug", "pod", "--model", "RM270"},
         "device \"pod\" is model KT410: plug it in with --model KT410",
         "podsim plug"},
        {{"show", "pod", "extra"}, "unexpected argument \"extra\"", "podsim show"},
        {{"show", "../pod"},
         "\"../pod\" is not a device name (letters, digits, _ and -)",
         "podsim show"},
        {{"trace", "pod", "--all"}, "unknown option --all", "podsim trace"},
        {{"set", "pod", "busy"}, "\"busy\" is not KEY=VALUE", "podsim set"},
        {{"set", "pod", "nosuchknob=1"}, "unknown key \"nosuchknob\"", "podsim set"},
        {{"uhid", "pod", "--model", "KT410", "--day-number", "16"},
         "--day-number: 16 is not a whole number from 0 to 15",
         "podsim uhid"},
    };
    // Sim puts --dir in front, so the empty case is a command line with an option but no command.
    // The error text is compared whole, which rules out a third line.
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        Outcome outcome = Sim(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "podsim: " + c.message + "\nRun '" + c.command +
                                   " --help' for more information.\n");
    }
    EXPECT_EQ(DeviceFile("pod"), kt);
    // Counting the entries also catches a lock file left behind for the refused device "new".
    EXPECT_EQ(DirectoryEntries(dir_.Path()).size(), 2u) << "pod.dev and pod.lock only";
}

// The command line is in order but cannot be carried out, so the exit code is 1 and the hint is a
// command to run instead of a pointer to the help.
TEST_F(Podsim, AFailureSaysHowToGetOnInOneLine) {
    Outcome ghost = Sim({"show", "ghost"});
    EXPECT_EQ(ghost.exitCode, 1);
    EXPECT_EQ(ghost.err, "podsim: no device \"ghost\" in " + dir_.Path().string() +
                             "; 'podsim plug ghost --model RM270|KT410' makes it\n");
}

// uhid is opened before anything is written, and the device file is plugged in only once the
// kernel devices exist: a failure on the way leaves the simulator directory as it was.
TEST_F(Podsim, UhidThatCannotBeMadeLeavesNothingBehind) {
    const std::filesystem::path missing = dir_.Path() / "no-uhid";
    struct Case {
        std::filesystem::path uhid;
        std::string message;
    };
    // Each path fails at a later point: the first does not exist, the second exists but is a
    // directory, and the third opens and then refuses the first write.
    const std::vector<Case> cases = {
        {missing,
         "cannot open " + missing.string() +
             ": No such file or directory; load the uhid module first (modprobe uhid, as root)"},
        {dir_.Path(), "cannot open " + dir_.Path().string() + ": Is a directory"},
        // Opens, but refuses every write: the first device cannot be created.
        {"/dev/full", "cannot create the data device through /dev/full: No space left on device"},
    };
    // A second folder, because dir_ already serves as the uhid path that is a directory. That way
    // the listing of this one shows only what podsim itself left.
    TempFolder bus;
    const std::filesystem::path unmade = bus.Path() / "unmade";
    // Plugged in and out once, so that an existing, unplugged device is there to be compared
    // afterwards.
    ASSERT_EQ(Run({"--dir", bus.Path().string(), "plug", "old", "--model", "KT410"}).exitCode, 0);
    ASSERT_EQ(Run({"--dir", bus.Path().string(), "unplug", "old"}).exitCode, 0);
    const std::string old = testing_support::ReadFile((bus.Path() / "old.dev").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uhid.string());
        // Three starting points for each failure: a new device, an existing one with a knob to
        // change, and a simulator directory that does not exist yet. In the last, --dir stands
        // behind the subcommand.
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {"--dir", bus.Path().string(), "uhid", "new", "--model", "RM270"},
                 {"--dir", bus.Path().string(), "uhid", "old", "busy=2"},
                 {"uhid", "new", "--model", "RM270", "--dir", unmade.string()}}) {
            std::vector<std::string> withPath = arguments;
            withPath.insert(withPath.end(), {"--uhid-path", c.uhid.string()});
            Outcome outcome = Run(withPath);
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err, "podsim: " + c.message + "\n");
        }
    }
    // old.lock comes from the plug and unplug above. The name "new" must have neither a device
    // file nor a lock.
    EXPECT_EQ(DirectoryEntries(bus.Path()), (std::vector<std::string>{"old.dev", "old.lock"}));
    EXPECT_EQ(testing_support::ReadFile((bus.Path() / "old.dev").string()), old);
    EXPECT_FALSE(std::filesystem::exists(unmade)) << "not even the directory is made";
}

// A uhid that takes the devices and then ends them (end of file at the first read): the
// device file goes back to unplugged.
TEST_F(Podsim, UhidThatEndsTheDevicesUnplugsTheFile) {
    // Writes to /dev/null succeed, so podsim takes the devices as created and plugs in the file.
    // The first read then returns nothing, which is its sign that they have ended.
    Outcome ended = Sim(
        {"uhid", "pod", "--model", "RM270", "--serial", "RM270ENDED", "--uhid-path", "/dev/null"});
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.err, "podsim: reading /dev/null: end of file; the devices are gone\n");
    // The command failed, yet the device file exists: unlike a failure before creation, this one
    // leaves the new device behind, unplugged.
    nlohmann::json pod = Show("pod");
    EXPECT_EQ(pod["plugged"], false);
    EXPECT_EQ(pod["serial"], "RM270ENDED") << "the memory stays";
}

}  // namespace
