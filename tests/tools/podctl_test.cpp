// podctl as a program: its commands on virtual pedometers through the real driver library, its
// command line, exit codes, configuration and log; and why it found no pedometer, on podsim's
// devices, on a made-up sysfs tree and as the diagnosis alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/models.h"
#include "pod/version.h"
#include "session/error_dialog.h"
#include "tests/support/child_process.h"
#include "tests/support/device_test_support.h"
#include "tests/support/temp_home.h"
#include "tools/podctl/device_diagnosis.h"
#include "tools/podctl/hidraw_access.h"

namespace {

namespace fs = std::filesystem;
using device_testing::ProgramResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs podctl as a child process on simulated pedometers and compares its exit code, both output
// streams, its log and the device's state with exact expectations. Each test gets its own
// temporary home and simulator bus, so settings, logs and plugged devices do not carry over. The
// later tests call the search for a missing pedometer directly: ScanHidraw turns a sysfs tree into
// a list of interfaces, and DiagnoseNoDevice turns that list and the models asked for into a kind
// and a text. They are run first on a tree built from folders and links, then on lists written by
// hand.
class Podctl : public ::testing::Test {
  protected:
    // A method named just Podctl would be this class's constructor, hence the underscore. The
    // second argument lets a test run a copy of the program from another folder.
    ProgramResult Podctl_(const std::string& arguments,
                          const std::string& program = PODCTL_PROGRAM) {
        return device_testing::RunPodctl(arguments, "", program);
    }
    // The default place of the log. Some tests rely on this file not existing to show that nothing
    // was logged here.
    std::string UserLogPath() const { return home_.UserFolder() + "/podctl.log"; }
    std::string UserLog() const { return testing_support::ReadFile(UserLogPath()); }

    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
};

struct StatusCase {
    const char* model;
    const char* plug;  // podsim options
    // The serial as podctl prints it, which can be longer than the one given to podsim: the KT410
    // row plugs in 123456789 and expects KT410123456789.
    const char* serial;
    // One character for each of 14 days, starting with day 1.
    const char* flags;
    const char* note;
};

// Each parameter runs as a test of its own with a fresh home and bus, so the device can be called
// "pod" every time.
class PodctlStatus : public Podctl, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PodctlStatus, ShowsModelSerialAndFlagsOfWhateverIsPluggedIn) {
    const StatusCase& c = GetParam();
    bus_.Podsim(std::string("plug pod --model ") + c.model + " " + c.plug);

    const ProgramResult text = Podctl_("status");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, std::string("device: found\nmodel: ") + c.model + "\nserial: " + c.serial +
                            "\nflags: " + c.flags + " " + c.note + "\n");

    // The text run above found the device without being told the model; this one names it, and
    // both must report the same.
    const ProgramResult asJson = Podctl_(std::string("--model ") + c.model + " --json status");
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    const nlohmann::json status = nlohmann::json::parse(asJson.out);
    EXPECT_EQ(status["device"], "found");
    EXPECT_EQ(status["model"], c.model);
    EXPECT_EQ(status["serial"], c.serial);
    // The JSON holds the flags as numbers, so they are joined into the text form to compare: 1, 0,
    // 1 becomes "101".
    std::string flags;
    for (int flag : status["flags"])
        flags += static_cast<char>('0' + flag);
    EXPECT_EQ(flags, c.flags);
    // No settings file was written, so this line appears at the default log level. The version is
    // spelt out here, while the --version test takes it from PODMANAGER_VERSION_TEXT.
    EXPECT_THAT(UserLog(), HasSubstr("INFO | podctl status - Started - Ver: 5.2.11.191"));
}

// The last argument names each test after its model, which works because gtest allows letters and
// digits there. The KT410 row expects 7 zeros and 7 ones whatever was uploaded.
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
    const ProgramResult result = Podctl_("--model RM270 status");
    EXPECT_EQ(result.exitCode, 4);
    // Standard output carries the answer a script can read, and the explanation goes to standard
    // error.
    EXPECT_EQ(result.out, "device: none\n");
    EXPECT_THAT(result.err, HasSubstr("no pedometer found"));
    bus_.Podsim("unplug kt");
    // The JSON answer is compared as text, so its spacing counts as well.
    EXPECT_EQ(Podctl_("--json status").out, "{\"device\":\"none\"}\n");
}

// The number and the dialog text (or the device's own text), one line of what failed and one of
// where the log is.
TEST_F(Podctl, FailingDeviceEndsWith2TheDialogTextAndTheCause) {
    // The two models differ in the first line and in the command that failed, but share the rest
    // of the output, which is put together in the loop.
    struct Case {
        const char* model;
        std::string firstLines;
        std::string cause;
    };
    const Case cases[] = {
        // The KT410's first command is the serial read, 0x10, sent as an array.
        {"KT410", "podctl: error 5003\n" + workflow::ErrorDialogFor(5003)->Text,
         "command 0x10: no answer after 3 attempts (SendCommand returned -1 for 64 bytes)"},
        // The RM270 reads its serial as text: its failure is the read-error text.
        {"RM270", "podctl: " + appstrings::Text(appstrings::SMsgDeviceReadError),
         "command 0x03: no answer after 3 attempts (SendCommand returned -1 for 15 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string name = std::string("pod") + c.model;
        bus_.Podsim("plug " + name + " --model " + c.model);
        // The device stays plugged in and only its writes fail, so podctl finds it and then gets
        // no answer. That is why the result is 6 and not 4.
        bus_.Podsim("set " + name + " fail_writes=1");
        const ProgramResult result = Podctl_("status");
        EXPECT_EQ(result.exitCode, 6) << "the pedometer does not answer";
        // The comparison covers all of standard error, so an extra progress or warning line would
        // fail it.
        EXPECT_EQ(result.err, c.firstLines + "\npodctl: what failed: " + c.cause +
                                  "\npodctl: details in " + UserLogPath() + "\n");
        EXPECT_THAT(UserLog(), HasSubstr("ERROR | podctl - failed: "));
        EXPECT_THAT(UserLog(), HasSubstr(" (" + c.cause + ")"));
        // Without this the next model would be the second pedometer on the bus, and podctl would
        // stop because there are several.
        bus_.Podsim("unplug " + name);
    }
}

// A library of the wrong version is found in place of the real one.
TEST_F(Podctl, UnusableDriverLibrarySaysWhy) {
    const fs::path folder = fs::path(home_.Root()) / "lib";
    fs::create_directories(folder);
    // The copy takes the real library's file name, and LD_LIBRARY_PATH below makes the dynamic
    // loader look in this folder before the default places.
    fs::copy_file(FAKE_RMDLL_PARTIAL_FILE, folder / "librmdll.so");
    // With a pedometer present, the failure can only come from the library and not from an empty
    // bus.
    bus_.Podsim("plug pod --model RM270");
    // The child is started directly because Podctl_ has no way to set an environment variable.
    const ProgramResult result =
        testing_support::RunChild({.program = PODCTL_PROGRAM,
                                   .arguments = {"status"},
                                   .environment = {{"LD_LIBRARY_PATH", folder.string()}}});
    EXPECT_EQ(result.exitCode, 8);
    EXPECT_THAT(result.err, HasSubstr("\npodctl: the driver library cannot be used: librmdll.so "
                                      "lacks the entry points SetDelaytime; reinstall"));
}

TEST_F(Podctl, ResetFlagsClearsEveryRM270Day) {
    bus_.Podsim("plug pod --model RM270 --flags 11111111111111");
    // Today's flag is not among the 14 given to --flags, so it is set on its own. The reset has to
    // clear both.
    bus_.Podsim("set pod flag_today=1");
    const ProgramResult result = Podctl_("reset-flags");
    ASSERT_EQ(result.exitCode, 0) << result.err;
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
    // The RM270 gives 14 days and today, 15 lines in all, and the KT410 gives 8. The last number
    // is the length of the data text in each line.
    for (const Case& c : {Case{"RM270", 15, 512}, Case{"KT410", 8, 32}}) {
        const std::string name = std::string("pod") + c.model;
        bus_.Podsim("plug " + name + " --model " + c.model);
        const fs::path folder = fs::path(home_.Root()) / "backups" / c.model;
        // backup does not create the folder given to --out, so it has to be there first.
        fs::create_directories(folder);
        const ProgramResult result =
            Podctl_("--json backup --out " + testing_support::Quoted(folder.string()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const nlohmann::json answer = nlohmann::json::parse(result.out);
        EXPECT_EQ(answer["days"], c.days);
        const fs::path file = answer["file"].get<std::string>();
        EXPECT_EQ(file.parent_path(), folder);
        // The file holds personal readings, and only its owner may read or write it.
        EXPECT_EQ(testing_support::FileMode(file.string()), 0600);
        const std::vector<std::string> lines =
            device_testing::Lines(testing_support::ReadFile(file.string()));
        ASSERT_EQ(lines.size(), c.days);
        // Greater than any real date when compared as text. Dates written year first with fixed
        // widths sort as text in time order, and the strict comparison below also rejects the same
        // day twice.
        std::string previousDate = "9999-99-99";
        for (const std::string& line : lines) {
            const nlohmann::json day = nlohmann::json::parse(line);
            EXPECT_EQ(day["model"], c.model);
            // Both simulated models have serials that begin with the model's name, which is 5
            // characters long in either case.
            EXPECT_EQ(day["serial"].get<std::string>().substr(0, 5), c.model);
            EXPECT_EQ(day["data"].get<std::string>().size(), c.dataLength);
            EXPECT_LT(day["date"].get<std::string>(), previousDate) << "today first, then back";
            previousDate = day["date"];
        }
        // The next round plugs in another model, and two pedometers at once would be refused.
        bus_.Podsim("unplug " + name);
    }
}

// Nothing is read from the device before the refusal: the trace stays empty.
TEST_F(Podctl, BackupRefusesAFolderThatIsNotThere) {
    bus_.Podsim("plug pod --model RM270");
    const std::string missing = home_.Root() + "/no such folder";
    const std::string file = home_.Root() + "/file";
    // The second case needs a path that exists but is a regular file.
    testing_support::WriteFile(file, "x");
    struct Case {
        std::string folder;
        std::string line;
    };
    for (const Case& c :
         {Case{missing, "the backup folder " + missing +
                            " does not exist; create it, or give another --out"},
          Case{file, "the backup folder " + file + " is not a folder; give a folder to --out"}}) {
        // The missing folder's name contains spaces, so without the quoting it would reach podctl
        // as several arguments.
        const ProgramResult result = Podctl_("backup --out " + testing_support::Quoted(c.folder));
        EXPECT_EQ(result.exitCode, 2) << c.folder;
        EXPECT_EQ(result.err, "podctl: " + c.line + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(bus_.TakeTrace("pod"), ::testing::IsEmpty()) << c.folder;
    }
    // The refusal must not create the folder it asks for.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Podctl, HelpAndVersionSucceedOnStandardOutput) {
    for (const char* arguments : {"--help", "-h", "status --help", "backup -h", "pair --help"}) {
        const ProgramResult result = Podctl_(arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments;
        EXPECT_EQ(result.err, "") << arguments;
        // Takes the first word: "backup -h" gives "backup" and expects that command's own help.
        // "--help" has no space, so the whole text is taken, and its leading dash selects the
        // general help.
        const std::string command =
            std::string(arguments).substr(0, std::string(arguments).find(' '));
        EXPECT_THAT(result.out, HasSubstr(command[0] == '-' ? "Usage: podctl [OPTIONS] COMMAND"
                                                            : "Usage: podctl " + command))
            << arguments;
    }
    const ProgramResult help = Podctl_("--help");
    // Each exit code is looked for together with its meaning, so changing a code or its wording in
    // the help means changing this list.
    for (const char* text :
         {"  0  done", "  1  another failure", "  2  a wrong command line",
          "  3  the service said no", "  4  no pedometer found",
          "  5  the service cannot be reached", "  6  a pedometer is plugged in but cannot be used",
          "  7  more than one pedometer", "  8  the driver library cannot be loaded",
          "--model RM270|KT410", "--config-dir DIR", "backup", "messages"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
    EXPECT_THAT(Podctl_("backup --help").out, HasSubstr("--out DIR (required)"));
    const ProgramResult version = Podctl_("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("podctl ") + PODMANAGER_VERSION_TEXT + "\n");
}

// One line saying what is wrong, one naming the help to read, exit 2; nothing else done.
TEST_F(Podctl, UsageErrorsAreOneLineAndThePointerToTheRightHelp) {
    struct Case {
        const char* arguments;
        const char* message;
        // Help belongs to whoever owns the mistake. "status extra" points to podctl status, but
        // "status --json" points to podctl, because --json is valid only before the command.
        const char* help;  // the command whose --help the second line names
    };
    const Case cases[] = {
        {"", "no command given", "podctl"},
        {"frobnicate", "unknown command \"frobnicate\"", "podctl"},
        {"--frob status", "unknown option --frob", "podctl"},
        {"--model RM999 status", "--model: unknown model \"RM999\" (known: RM270, KT410)",
         "podctl"},
        {"--model", "--model wants a value", "podctl"},
        {"backup", "--out is required", "podctl backup"},
        {"status extra", "unexpected argument \"extra\"", "podctl status"},
        {"upload --force", "unknown option --force", "podctl upload"},
        {"status --json", "--json is an option of 'podctl': give it before the command", "podctl"},
        {"pair", "--user is required", "podctl pair"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = Podctl_(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        // The whole of standard error is compared, which holds the output to these two lines.
        EXPECT_EQ(result.err, std::string("podctl: ") + c.message + "\nRun '" + c.help +
                                  " --help' for more information.\n");
        EXPECT_EQ(result.out, "") << c.arguments;
    }
    // All the cases above share one home, so this single check covers every one of them.
    EXPECT_FALSE(fs::exists(UserLogPath())) << "a wrong command line is not logged";
}

// The per-user PodManager.ini is the application's: its log level reaches podctl's log.
TEST_F(Podctl, ReadsTheApplicationsPerUserSettings) {
    // podctl has not run in this home yet, so the folder is made here before the settings are
    // written into it.
    home_.MakeUserFolder();
    testing_support::WriteFile(home_.UserFolder() + "/PodManager.ini",
                               "[Program Settings]\nDebugLevel=3\n");
    bus_.Podsim("plug pod --model RM270");
    ASSERT_EQ(Podctl_("status").exitCode, 0);
    EXPECT_THAT(UserLog(), HasSubstr("DEBUG | SendCommandArray **Command** - Command:[0D]"));
}

// A proxy password in a per-user file others can read: status reports it, the log warns, and
// the file's mode stays the user's.
TEST_F(Podctl, StatusTellsOfAPasswordOthersCanRead) {
    home_.MakeUserFolder();
    const std::string file = home_.UserFolder() + "/PodManager.ini";
    testing_support::WriteFile(file, "[Proxy Settings]\nServer=proxy\nPassword=pw\n");
    // Mode 0644 lets the group and everyone else read the file, which is what sets off the
    // warning.
    fs::permissions(file, static_cast<fs::perms>(0644));
    bus_.Podsim("plug pod --model RM270");
    // The same sentence is expected in four places, each with its own prefix or key: standard
    // output, standard error, the log and the JSON field settings_warning.
    const std::string warning = "The settings file " + file +
                                " holds the proxy password and others can read it (mode 0644); "
                                "chmod 600 that file to keep the password to yourself";

    const ProgramResult text = Podctl_("status");
    // The warning does not make the command fail; the device is still reported.
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, ::testing::StartsWith("settings: " + warning + "\ndevice: found\n"));
    EXPECT_EQ(text.err, "podctl: warning: " + warning + "\n");
    EXPECT_THAT(UserLog(), HasSubstr(" | WARN | " + warning + "\n"));
    const ProgramResult asJson = Podctl_("--json status");
    EXPECT_EQ(nlohmann::json::parse(asJson.out)["settings_warning"], warning);
    EXPECT_EQ(testing_support::FileMode(file), 0644);

    // The password is still in the file, and only its mode has changed, so the warning depends on
    // who can read it.
    fs::permissions(file, static_cast<fs::perms>(0600));
    const ProgramResult mended = Podctl_("status");
    EXPECT_THAT(mended.out, ::testing::StartsWith("device: found\n"));
    EXPECT_EQ(mended.err, "");
}

// The settings are those of the PodManager beside podctl and the per-user ones: a copy of podctl
// in the home's bin folder tells about a broken file in either place, once, and goes on.
TEST_F(Podctl, WarnsOnceAboutEachBrokenSettingsFile) {
    // podctl looks for the installation's settings beside its own program file, so a copy in the
    // home lets the test break them without touching the real ones.
    const std::string copy = home_.ProgramFolder() + "/podctl";
    fs::copy_file(PODCTL_PROGRAM, copy);
    const TIniPlaces places = home_.IniPlaces();
    // A folder made under the settings file's name can be found but not read as a file, which
    // gives the "Is a directory" reason.
    fs::create_directories(places.ProgramFolderFile);
    // The length is needed because the text ends in a zero byte: 18 visible characters and that
    // byte make 19. Without it the string would stop before the zero byte and the file would be
    // plain text.
    testing_support::WriteFile(places.UserFolderFile, std::string("[Program Settings]\0", 19));
    bus_.Podsim("plug pod --model RM270");

    const ProgramResult result = Podctl_("status", copy);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string first = "Cannot read the settings file " + places.ProgramFolderFile +
                              ": Is a directory; the built-in defaults apply";
    // The two files fall back differently: a broken installation file leaves the built-in
    // defaults, a broken per-user file leaves the installation's settings.
    const std::string second = "The settings file " + places.UserFolderFile +
                               " is not a text file (it holds a NUL byte); the installation's "
                               "settings apply";
    EXPECT_EQ(result.err, "podctl: warning: " + first + "\npodctl: warning: " + second + "\n");
    const std::string log = UserLog();
    EXPECT_THAT(log, HasSubstr(" | WARN | " + first + "\n"));
    EXPECT_THAT(log, HasSubstr(" | WARN | " + second + "\n"));
    // The first and the last place where the path occurs are the same, so it was logged exactly
    // once. The check above has already shown that it is there.
    EXPECT_EQ(log.find(places.ProgramFolderFile), log.rfind(places.ProgramFolderFile));
}

// --config-dir DIR holds the per-user file and the log; the installation file beside the
// program still applies. A missing DIR is refused before anything is written.
TEST_F(Podctl, ConfigDirHoldsTheUserSettingsAndTheLog) {
    const std::string folder = home_.Root() + "/conf";
    fs::create_directories(folder);
    testing_support::WriteFile(folder + "/PodManager.ini", "[Program Settings]\nDebugLevel=3\n");
    bus_.Podsim("plug pod --model RM270");
    const ProgramResult result =
        Podctl_("--config-dir " + testing_support::Quoted(folder) + " status");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One line proves two things: DebugLevel was read from this folder, and the log was written to
    // it.
    EXPECT_THAT(testing_support::ReadFile(folder + "/podctl.log"),
                HasSubstr("DEBUG | SendCommandArray **Command** - Command:[0D]"));
    EXPECT_FALSE(fs::exists(UserLogPath()));

    const std::string missing = home_.Root() + "/missing";
    const ProgramResult refused =
        Podctl_("--config-dir " + testing_support::Quoted(missing) + " status");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "podctl: the settings folder " + missing +
                               " does not exist; create it, or give another --config-dir\n");
    EXPECT_EQ(refused.out, "");
    // A mistyped folder must not be created, and the check below shows that the log does not fall
    // back to the default place either.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(UserLogPath()));
}

// What the library only sees as "no device", told apart on podsim's devices.
TEST_F(Podctl, NoDeviceSaysWhyThereIsNone) {
    struct Case {
        const char* name;
        std::vector<std::string> podsim;
        const char* arguments;
        // 4 is for nothing plugged in, 7 for more than one pedometer and 6 for one that is there
        // but cannot be used.
        int exitCode;
        std::string device;  // the "device" of the JSON answer
        std::string line;    // on standard error, after "podctl: "; FILE is a.dev's path
    };
    // The second case plugs in three pedometers but counts 2, as the KT410 was not asked for. The
    // last one uses backup, which shows that the diagnosis is not tied to status.
    const std::vector<Case> cases = {
        {"none", {}, "status", 4, "none", "no pedometer found"},
        // The KT410 would be taken, but only RM270s are asked for.
        {"two of the asked model",
         {"plug a --model RM270", "plug b --model RM270", "plug k --model KT410"},
         "--model RM270 status",
         7,
         "several",
         "2 pedometers are plugged in (RM270, RM270); unplug all but one"},
        {"held by another program",
         {"plug a --model RM270", "set a refuse_open=1"},
         "status",
         6,
         "not opened",
         "the RM270 pedometer is plugged in, but FILE cannot be opened: Device or resource "
         "busy (errno 16); close the program that holds it, or unplug it and plug it in again"},
        {"one interface missing",
         {"plug a --model KT410", "set a command_interface=0"},
         "backup --out .",
         6,
         "not opened",
         "the KT410 pedometer on FILE shows only one of its two interfaces; unplug it and plug "
         "it in again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bus of its own for each case.
        device_testing::SimulatorBus bus;
        for (const std::string& command : c.podsim)
            bus.Podsim(command);
        const ProgramResult text = Podctl_(c.arguments);
        EXPECT_EQ(text.exitCode, c.exitCode);
        EXPECT_EQ(text.out, "device: " + c.device + "\n");
        std::string line = c.line;
        // The device file's path depends on this case's bus folder, so it is filled in here. Lines
        // without FILE are left as they are.
        if (const auto at = line.find("FILE"); at != std::string::npos)
            line.replace(at, 4, (bus.Directory() / "a.dev").string());
        EXPECT_EQ(text.err, "podctl: " + line + "\n");
        // The command runs a second time on the same bus, so this also shows that the first
        // attempt left the device's state as it was.
        const ProgramResult asJson = Podctl_(std::string("--json ") + c.arguments);
        EXPECT_EQ(nlohmann::json::parse(asJson.out)["device"], c.device);
    }
}

// A made-up sysfs: two RM270 interfaces of USB device 1-1, one of 1-2, a KT410 made through
// uhid (no USB device above it: grouped by HID_PHYS), an entry of another vendor, and a bare
// entry as older tests made them.
class HidrawTree : public ::testing::Test {
  protected:
    // The tree has 7 nodes, of which 6 belong to pedometers on 4 devices: hidraw0 and hidraw1
    // share 1-1, hidraw2 is on 1-2, hidraw10 and hidraw11 share the start of HID_PHYS, and hidraw4
    // stands alone.
    HidrawTree() {
        AddUsbDevice("usb1/1-1");
        AddUsbDevice("usb1/1-2");
        Add("hidraw0", "usb1/1-1/1-1:1.0/0003:0FDE:010D.0001", "0003:00000FDE:0000010D",
            "usb-0000:00:14.0-1/input0");
        Add("hidraw1", "usb1/1-1/1-1:1.1/0003:0FDE:010D.0002", "0003:00000FDE:0000010D",
            "usb-0000:00:14.0-1/input1");
        Add("hidraw2", "usb1/1-2/1-2:1.0/0003:0FDE:010D.0003", "0003:00000FDE:0000010D",
            "usb-0000:00:14.0-2/input0");
        // The part before the slash, uhid-42, is the same for both nodes and ties them together;
        // the part after it tells the two interfaces apart.
        Add("hidraw10", "virtual/misc/uhid/0003:0FDE:0106.0004", "0003:00000FDE:00000106",
            "uhid-42/data");
        Add("hidraw11", "virtual/misc/uhid/0003:0FDE:0106.0005", "0003:00000FDE:00000106",
            "uhid-42/command");
        // This one sits under the same USB device as two pedometer nodes, so only its HID_ID can
        // rule it out.
        Add("hidraw3", "usb1/1-1/1-1:1.2/0003:046D:C52B.0006", "0003:0000046D:0000C52B", "x/y");
        // A plain folder in place of the link, with no HID_PHYS, so it can be grouped with nothing
        // and counts as a device of its own.
        fs::create_directories(ClassFolder() / "hidraw4" / "device");
        testing_support::WriteFile((ClassFolder() / "hidraw4" / "device" / "uevent").string(),
                                   "HID_ID=0003:00000FDE:0000010D\n");
    }

    fs::path ClassFolder() const { return root_.Path() / "class"; }
    fs::path Devices() const { return root_.Path() / "devices"; }

    // In sysfs DEVTYPE=usb_device marks the USB device itself, as opposed to its interfaces such
    // as 1-1:1.0, so it is what the interfaces below it have in common.
    void AddUsbDevice(const std::string& path) {
        fs::create_directories(Devices() / path);
        testing_support::WriteFile((Devices() / path / "uevent").string(),
                                   "MAJOR=189\nDEVTYPE=usb_device\nDRIVER=usb\n");
    }
    // The class entry links to the HID device, as sysfs does.
    void Add(const std::string& node, const std::string& hidDevice, const std::string& id,
             const std::string& phys) {
        // Creating the innermost folder makes the HID device's folder too, which must exist before
        // its uevent file is written.
        fs::create_directories(Devices() / hidDevice / "hidraw" / node);
        testing_support::WriteFile(
            (Devices() / hidDevice / "uevent").string(),
            "DRIVER=hid-generic\nHID_ID=" + id + "\nHID_NAME=x\nHID_PHYS=" + phys + "\n");
        fs::create_directories(ClassFolder() / node);
        // The USB device can be found only by following this link, because the class folder holds
        // just the node names.
        fs::create_symlink(Devices() / hidDevice, ClassFolder() / node / "device");
    }

    // The probe stands in for opening the node, so the tests choose the result for each path and
    // need no real files under /dev.
    podctl::TBusScan Scan(const podctl::OpenProbe& probe) const {
        return podctl::ScanHidraw(ClassFolder().string(), "/dev", probe);
    }

    testing_support::TempFolder root_;
};

TEST_F(HidrawTree, ListsPedometerNodesByTheirDevice) {
    std::vector<std::string> probed;
    // Returns an errno value, with 0 for a node that opens, and notes which paths were tried.
    const podctl::TBusScan scan = Scan([&](const std::string& path) {
        probed.push_back(path);
        return path == "/dev/hidraw1" ? EACCES : 0;
    });
    std::vector<std::string> nodes, models;
    std::map<std::string, std::string> deviceOf;
    for (const podctl::TPedometerInterface& found : scan.Interfaces) {
        nodes.push_back(found.Node);
        models.push_back(found.Model->Name);
        deviceOf[found.Node] = found.Device;
        EXPECT_EQ(found.OpenError, found.Node == "/dev/hidraw1" ? EACCES : 0) << found.Node;
    }
    // Ordered by number: sorting the names as text would put hidraw10 before hidraw2.
    EXPECT_THAT(nodes, ElementsAre("/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw4",
                                   "/dev/hidraw10", "/dev/hidraw11"));
    EXPECT_THAT(models, ElementsAre("RM270", "RM270", "RM270", "RM270", "KT410", "KT410"));
    // Only the sameness of the device keys is checked and not their text, which leaves the scan
    // free to choose how it forms them.
    EXPECT_EQ(deviceOf["/dev/hidraw0"], deviceOf["/dev/hidraw1"]);
    EXPECT_EQ(deviceOf["/dev/hidraw10"], deviceOf["/dev/hidraw11"]);
    std::set<std::string> devices;
    for (const auto& [node, device] : deviceOf)
        devices.insert(device);
    EXPECT_EQ(devices.size(), 4u) << "1-1, 1-2, the bare entry and the uhid pair";
    // Devices of other vendors must be filtered out before the probe, so that podctl does not open
    // hardware that is not a pedometer.
    EXPECT_THAT(probed, ::testing::Not(::testing::Contains("/dev/hidraw3")));
    EXPECT_EQ(scan.Note, "");
}

TEST_F(HidrawTree, DiagnosisCountsPedometersNotNodes) {
    const podctl::TBusScan open = Scan([](const std::string&) { return 0; });
    const podctl::TNoDeviceDiagnosis rm270 = podctl::DiagnoseNoDevice(open, {&kRM270});
    EXPECT_EQ(rm270.Kind, podctl::TNoDeviceKind::Several);
    // 1-1 has two nodes but counts once; with 1-2 and the bare entry that makes 3, out of 4 RM270
    // nodes.
    EXPECT_EQ(rm270.Text, "3 pedometers are plugged in (RM270, RM270, RM270); unplug all but one");
    const podctl::TNoDeviceDiagnosis kt410 = podctl::DiagnoseNoDevice(open, {&kKT410});
    // Two nodes of one device are not several pedometers. As both open, the text blames the
    // discovery and names both nodes.
    EXPECT_EQ(kt410.Kind, podctl::TNoDeviceKind::NotOpened);
    EXPECT_EQ(kt410.Text,
              "the KT410 pedometer on /dev/hidraw10 and /dev/hidraw11 opens, but its interfaces "
              "did not answer the driver library's discovery; unplug it and plug it in again");

    const podctl::TBusScan refused =
        Scan([](const std::string& path) { return path == "/dev/hidraw11" ? EACCES : 0; });
    // Four pedometers are present, yet the refused node decides the result: a permission problem
    // is reported before there being too many.
    const podctl::TNoDeviceDiagnosis denied = podctl::DiagnoseNoDevice(refused, {&kRM270, &kKT410});
    EXPECT_EQ(denied.Kind, podctl::TNoDeviceKind::NoAccess);
    EXPECT_EQ(denied.Text, "permission denied on /dev/hidraw11");
    EXPECT_THAT(podctl::PermissionFixText(), HasSubstr("70-pod-manager.rules"));

    // A class folder that does not exist gives an empty list and no exception.
    EXPECT_EQ(podctl::ScanHidraw((root_.Path() / "none").string()).Interfaces.size(), 0u);
}

// The diagnosis alone, over scans written out by hand.
TEST(NoDeviceDiagnosis, TellsEachCaseApart) {
    using podctl::TNoDeviceKind;
    // The device text is what groups interfaces: two entries with the same one are a single
    // pedometer. The error is the errno from opening the node, and 0 means it opened.
    const auto rm = [](const std::string& device, const std::string& node, int error = 0) {
        return podctl::TPedometerInterface{&kRM270, device, node, error};
    };
    const auto kt = [](const std::string& device, const std::string& node, int error = 0) {
        return podctl::TPedometerInterface{&kKT410, device, node, error};
    };
    const auto scan = [](std::vector<podctl::TPedometerInterface> found, std::string note = "") {
        return podctl::TBusScan{std::move(found), std::move(note)};
    };
    struct Case {
        const char* name;
        podctl::TBusScan scan;
        // Interfaces of models not in this list are ignored, even when access to them was refused.
        std::vector<const TModelInfo*> models;
        TNoDeviceKind kind;
        std::string text;
    };
    // This order is also the order in which the models appear in the text.
    const std::vector<const TModelInfo*> both = {&kRM270, &kKT410};
    // In "refused comes before several", EPERM and EACCES both count as refused and only those two
    // nodes are listed. The several case has 5 interfaces on 4 devices, as r1 appears twice, and
    // lists the RM270s first although the KT410s were found first. The last case has one pedometer
    // of each model, which is allowed, so the node that failed with ENOENT is what gets reported.
    const std::vector<Case> cases = {
        {"nothing", scan({}), both, TNoDeviceKind::NoPedometer, "no pedometer found"},
        {"nothing, with a note", scan({}, "cannot read /sys/class/hidraw: Permission denied"), both,
         TNoDeviceKind::NoPedometer,
         "no pedometer found (cannot read /sys/class/hidraw: Permission denied)"},
        {"another model only, refused",
         scan({kt("k", "/dev/hidraw0", EACCES), kt("k", "/dev/hidraw1", EACCES)}),
         {&kRM270},
         TNoDeviceKind::NoPedometer,
         "no pedometer found"},
        {"refused comes before several",
         scan({rm("a", "/dev/hidraw0", EPERM), rm("a", "/dev/hidraw1"), rm("b", "/dev/hidraw2"),
               rm("b", "/dev/hidraw3", EACCES)}),
         both, TNoDeviceKind::NoAccess, "permission denied on /dev/hidraw0, /dev/hidraw3"},
        {"several of both models, in the table's order",
         scan({kt("k1", "k1"), kt("k2", "k2"), rm("r1", "r1"), rm("r1", "r1b"), rm("r2", "r2")}),
         both, TNoDeviceKind::Several,
         "4 pedometers are plugged in (RM270, RM270, KT410, KT410); unplug all but one"},
        {"one of each is not several",
         scan({kt("k", "/dev/hidraw5"), kt("k", "/dev/hidraw6"), rm("r", "/dev/hidraw7", ENOENT),
               rm("r", "/dev/hidraw8")}),
         both, TNoDeviceKind::NotOpened,
         "the RM270 pedometer is plugged in, but /dev/hidraw7 cannot be opened: No such file or "
         "directory (errno 2); unplug it and plug it in again"},
    };
    for (const Case& c : cases) {
        const podctl::TNoDeviceDiagnosis diagnosis = podctl::DiagnoseNoDevice(c.scan, c.models);
        // The kind and the text are checked separately, so a failure shows whether the decision or
        // only its wording has changed.
        EXPECT_EQ(diagnosis.Kind, c.kind) << c.name;
        EXPECT_EQ(diagnosis.Text, c.text) << c.name;
    }
}

}  // namespace
