// podctl as a program: its commands on virtual pedometers through the real driver library, its
// exit codes, its configuration and log; and the permission probe on a made-up sysfs tree.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/models.h"
#include "tests/device/device_test_support.h"
#include "tests/support/temp_home.h"
#include "tools/podctl/hidraw_access.h"

namespace {

namespace fs = std::filesystem;
using device_testing::ProgramResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the podctl executable against simulated pedometers and compares its exit code, both output
// streams and its log with exact expectations. The fixture gives a test its own home folder and
// simulator bus; the test then plugs in devices through podsim commands, runs podctl and reads
// back its output, the log or the simulator's state. Devices have to be plugged in before the run,
// since podctl looks for them when it starts a command. The last test starts no program: it calls
// the permission probe directly, with a folder of uevent files and a function that stands in for
// opening device nodes.
class Podctl : public ::testing::Test {
  protected:
    // The trailing underscore is needed because a member named exactly like the class would be a
    // constructor. The settings test passes the path of a copy as `program`, since podctl also
    // looks for settings beside its own executable.
    ProgramResult Podctl_(const std::string& arguments,
                          const std::string& program = PODCTL_PROGRAM) {
        return device_testing::RunPodctl(arguments, "", program);
    }
    // Reads the file anew at each call, so it has to be called after the run whose lines are
    // wanted.
    std::string UserLog() const {
        return testing_support::ReadFile(home_.UserFolder() + "/podctl.log");
    }

    // Built before the bus and destroyed after it, so the home exists for the bus's whole life.
    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
};

struct StatusCase {
    const char* model;
    // Appended unchanged to the plug command after the model.
    const char* plug;  // podsim options
    // The serial podctl is expected to print. For the KT410 it is longer than what podsim is
    // given: 123456789 comes out as KT410123456789.
    const char* serial;
    // Fourteen digits, one for each past day, without today.
    const char* flags;
    // The remark after the flags in the text output; the JSON half of the test does not look at
    // it.
    const char* note;
};

class PodctlStatus : public Podctl, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PodctlStatus, ShowsModelSerialAndFlagsOfWhateverIsPluggedIn) {
    const StatusCase& c = GetParam();
    bus_.Podsim(std::string("plug pod --model ") + c.model + " " + c.plug);

    // Run without --model, so podctl has to find out for itself which model is there; the JSON run
    // below names the model instead.
    const ProgramResult text = Podctl_("status");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, std::string("device: found\nmodel: ") + c.model + "\nserial: " + c.serial +
                            "\nflags: " + c.flags + " " + c.note + "\n");

    const ProgramResult asJson = Podctl_(std::string("--model ") + c.model + " --json status");
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    const nlohmann::json status = nlohmann::json::parse(asJson.out);
    EXPECT_EQ(status["device"], "found");
    EXPECT_EQ(status["model"], c.model);
    EXPECT_EQ(status["serial"], c.serial);
    std::string flags;
    // The JSON answer holds the flags as an array of integers. Turning them back into digits,
    // [1,0,1] into "101", lets both output forms be compared with the same expected string.
    for (int flag : status["flags"])
        flags += static_cast<char>('0' + flag);
    EXPECT_EQ(flags, c.flags);
    // The version is part of the expected text, so this line has to follow when the program's
    // version changes.
    EXPECT_THAT(UserLog(), HasSubstr("INFO | podctl status - Started - Ver: 5.2.11.191"));
}

// The RM270 case marks days 1, 3 and 14, so a reversed or shifted order would show. The KT410 case
// passes no flags to podsim and still expects seven zeros and seven ones. The model doubles as the
// test name, which works because it holds letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Models, PodctlStatus,
    ::testing::Values(StatusCase{"RM270", "--serial RM2709876543210 --flags 10100000000001",
                                 "RM2709876543210", "10100000000001",
                                 "(day 1 first; 1 = uploaded)"},
                      StatusCase{"KT410", "--serial 123456789", "KT410123456789", "00000001111111",
                                 "(fixed: the KT410 keeps no upload flags)"}),
    [](const auto& p) { return std::string(p.param.model); });

TEST_F(Podctl, NoDeviceOfTheAskedModelEndsWith4) {
    bus_.Podsim("plug kt --model KT410");
    // A KT410 is plugged in, but the asked model filters it out. The answer still goes to the
    // standard output, and the explanation to the error output.
    const ProgramResult result = Podctl_("--model RM270 status");
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.out, "device: none\n");
    EXPECT_THAT(result.err, HasSubstr("no pedometer found"));
    bus_.Podsim("unplug kt");
    // The whole output is compared, so the JSON form has no further keys, no spaces and one line
    // end.
    EXPECT_EQ(Podctl_("--json status").out, "{\"device\":\"none\"}\n");
}

TEST_F(Podctl, FailingDeviceEndsWith2AndTheDialogText) {
    bus_.Podsim("plug kt --model KT410");
    // The fault stays on for all attempts: the cause expected below counts three failed ones.
    bus_.Podsim("set kt fail_writes=1");
    const ProgramResult result = Podctl_("status");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("podctl: error 5003\nUne erreur est survenue."));
    // The KT410's first command is the serial read, 0x10.
    const std::string cause =
        "command 0x10: no answer after 3 attempts (SendCommand returned -1 for 64 bytes)";
    // Ties the cause to the end of the dialog text, so it has to start on a line of its own right
    // after it.
    EXPECT_THAT(result.err, HasSubstr("l'erreur\npodctl: what failed: " + cause + "\n"));
    // The log gets the number and the cause in one line, without the dialog text between them.
    EXPECT_THAT(UserLog(), HasSubstr("ERROR | podctl - failed: 5003 (" + cause + ")"));
}

TEST_F(Podctl, ResetFlagsClearsEveryRM270Day) {
    bus_.Podsim("plug pod --model RM270 --flags 11111111111111");
    // Today's flag is kept apart from the fourteen past days and so has to be set on its own.
    bus_.Podsim("set pod flag_today=1");
    const ProgramResult result = Podctl_("reset-flags");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Asks the simulator instead of podctl, so the check sees what the device holds and not what
    // podctl believes.
    const nlohmann::json shown = nlohmann::json::parse(bus_.Podsim("show pod"));
    EXPECT_EQ(shown["flags"], "00000000000000");
    EXPECT_EQ(shown["flag_today"], false);
}

TEST_F(Podctl, BackupWritesEveryStoredDayAsOneJsonLine) {
    struct Case {
        const char* model;
        std::size_t days;
        std::size_t dataLength;
    };
    // The RM270 gives today and 14 days back, the KT410 today and 7 days back. The data is base64
    // text: 384 bytes make 384 / 3 * 4 = 512 characters, 24 bytes make 32.
    for (const Case& c : {Case{"RM270", 15, 512}, Case{"KT410", 8, 32}}) {
        const std::string name = std::string("pod") + c.model;
        bus_.Podsim("plug " + name + " --model " + c.model);
        // The test does not create this folder itself before the run.
        const fs::path folder = fs::path(home_.Root()) / "backups" / c.model;
        const ProgramResult result =
            Podctl_("--json backup --out " + testing_support::Quoted(folder.string()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const nlohmann::json answer = nlohmann::json::parse(result.out);
        EXPECT_EQ(answer["days"], c.days);
        const fs::path file = answer["file"].get<std::string>();
        EXPECT_EQ(file.parent_path(), folder);
        // Owner may read and write, nobody else may do anything.
        EXPECT_EQ(testing_support::FileMode(file.string()), 0600);
        const std::vector<std::string> lines =
            device_testing::Lines(testing_support::ReadFile(file.string()));
        ASSERT_EQ(lines.size(), c.days);
        // Sorts after any real date, so the first line passes. Dates written year, month, day
        // compare as text in time order, and the strict comparison also rejects a day that appears
        // twice.
        std::string previousDate = "9999-99-99";
        for (const std::string& line : lines) {
            const nlohmann::json day = nlohmann::json::parse(line);
            EXPECT_EQ(day["model"], c.model);
            // Both model names have five characters, and the serial starts with the model.
            EXPECT_EQ(day["serial"].get<std::string>().substr(0, 5), c.model);
            EXPECT_EQ(day["data"].get<std::string>().size(), c.dataLength);
            EXPECT_LT(day["date"].get<std::string>(), previousDate) << "today first, then back";
            previousDate = day["date"];
        }
        // The backup runs name no model, so the first pedometer has to be gone before the second
        // is plugged in.
        bus_.Podsim("unplug " + name);
    }
}

TEST_F(Podctl, CommandLineMistakesEndWith2AndHelpListsTheExitCodes) {
    const ProgramResult help = Podctl_("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* code :
         {"  0  done", "  2  a failure", "  3  the service said no", "  4  no pedometer found"}) {
        EXPECT_THAT(help.out, HasSubstr(code));
    }
    // In turn: no command, an unknown command, an unknown model, a backup without --out, and a
    // surplus argument. No device is plugged in, so getting 2 instead of 4 shows that the command
    // line is judged before any device is looked for. The usage text tells this 2 from that of a
    // failing device.
    for (const char* wrong : {"", "frobnicate", "--model RM999 status", "backup", "status extra"}) {
        const ProgramResult result = Podctl_(wrong);
        EXPECT_EQ(result.exitCode, 2) << wrong;
        EXPECT_THAT(result.err, HasSubstr("usage: podctl")) << wrong;
    }
}

// The per-user PodManager.ini is the application's: its log level reaches podctl's log.
TEST_F(Podctl, ReadsTheApplicationsPerUserSettings) {
    fs::create_directories(home_.UserFolder());
    testing_support::WriteFile(home_.UserFolder() + "/PodManager.ini",
                               "[Program Settings]\nDebugLevel=3\n");
    bus_.Podsim("plug pod --model RM270");
    ASSERT_EQ(Podctl_("status").exitCode, 0);
    // A DEBUG line, which is why the file above sets level 3.
    EXPECT_THAT(UserLog(), HasSubstr("DEBUG | SendCommandArray **Command** - Command:[0D]"));
}

// The settings are those of the PodManager beside podctl and the per-user ones: a copy of podctl
// in the home's bin folder tells about a broken file in either place, once, and goes on.
TEST_F(Podctl, WarnsOnceAboutEachBrokenSettingsFile) {
    const std::string copy = home_.ProgramFolder() + "/podctl";
    fs::copy_file(PODCTL_PROGRAM, copy);
    const TIniPlaces places = home_.IniPlaces();
    // A folder in the file's place makes reading fail with "Is a directory" even for root, whom
    // missing read permission would not stop.
    fs::create_directories(places.ProgramFolderFile);
    // The length is given because the text would otherwise end before the NUL: 18 characters and
    // the NUL make 19.
    testing_support::WriteFile(places.UserFolderFile, std::string("[Program Settings]\0", 19));
    bus_.Podsim("plug pod --model RM270");

    const ProgramResult result = Podctl_("status", copy);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string first = "Cannot read the settings file " + places.ProgramFolderFile +
                              ": Is a directory; the built-in defaults apply";
    const std::string second = "The settings file " + places.UserFolderFile +
                               " is not a text file (it holds a NUL byte); the installation's "
                               "settings apply";
    // Compared as a whole, so a repeated warning or any other message on the error output fails
    // the test.
    EXPECT_EQ(result.err, "podctl: warning: " + first + "\npodctl: warning: " + second + "\n");
    const std::string log = UserLog();
    EXPECT_THAT(log, HasSubstr(" | WARN | " + first + "\n"));
    EXPECT_THAT(log, HasSubstr(" | WARN | " + second + "\n"));
    // First and last find at the same place mean that the path occurs once in the log; the checks
    // above rule out that it is missing altogether.
    EXPECT_EQ(log.find(places.ProgramFolderFile), log.rfind(places.ProgramFolderFile));
}

// A sysfs class folder with four hidraw entries: a refused RM270, an open KT410, and two other
// vendors' devices that are refused too, one of them with the RM270's product ID.
TEST(HidrawAccess, NamesOnlyRefusedPedometerNodes) {
    testing_support::TempHome home;
    const fs::path classFolder = fs::path(home.Root()) / "class";
    // HID_ID is bus, vendor and product in hexadecimal. 0FDE is the pedometers' vendor, 010D the
    // RM270 and 0106 the KT410.
    const std::map<std::string, std::string> ids = {
        {"hidraw0", "0003:00000FDE:0000010D"},
        {"hidraw1", "0003:00000FDE:00000106"},
        {"hidraw2", "0003:0000046D:0000C52B"},
        {"hidraw3", "0003:0000046D:0000010D"},
    };
    for (const auto& [name, id] : ids) {
        fs::create_directories(classFolder / name / "device");
        testing_support::WriteFile((classFolder / name / "device" / "uevent").string(),
                                   "DRIVER=hid-generic\nHID_ID=" + id + "\nHID_NAME=x\n");
    }
    std::vector<std::string> probed;
    // Stands in for opening a node: 0 for success, otherwise the errno. It also notes the paths,
    // so the test can tell what was tried.
    const podctl::OpenProbe probe = [&](const std::string& path) {
        probed.push_back(path);
        return path == "/dev/hidraw1" ? 0 : EACCES;
    };
    EXPECT_THAT(podctl::InaccessiblePedometerNodes({kRM270.ProductID, kKT410.ProductID},
                                                   classFolder.string(), "/dev", probe),
                ElementsAre("/dev/hidraw0"));
    // hidraw0 is still refused, but its model is not asked for, and hidraw1 opens.
    EXPECT_THAT(
        podctl::InaccessiblePedometerNodes({kKT410.ProductID}, classFolder.string(), "/dev", probe),
        ::testing::IsEmpty());
    // `probed` covers both calls above. Other vendors' nodes must not even be tried, and the
    // product ID alone must not be enough, which hidraw3 checks.
    EXPECT_THAT(probed, ::testing::Not(::testing::Contains("/dev/hidraw2")));
    EXPECT_THAT(probed, ::testing::Not(::testing::Contains("/dev/hidraw3")));
    EXPECT_THAT(podctl::PermissionFixText(), HasSubstr("70-pod-manager.rules"));
}

}  // namespace
