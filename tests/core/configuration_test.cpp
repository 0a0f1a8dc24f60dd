/*
 * Checks how the installation's and the user's INI files are located, read, written and merged
 * into TSettings, using folders under a temporary home. Most tests put files in place, call
 * LoadConfiguration and compare the result with Defaults() adjusted for the case, both turned into
 * text by Describe. The debug level is not a field of TSettings but the global DBG_LVL, which
 * loading sets; the fixture therefore restores it, and the tests must mind when they read or
 * change it. Tests of warnings also point the global LogFile at a log of their own.
 */
#include "core/configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/inifile.h"
#include "core/logfile.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The tests share this temporary home and the INI places that belong to it. DBG_LVL outlives a
// test, so the level found at construction is put back at the end, even after a failed assertion.
class ConfigurationTest : public ::testing::Test {
  protected:
    ~ConfigurationTest() override { DBG_LVL = savedLevel_; }

    std::string ProgramIni() const { return home_.ProgramFolder() + "/PodManager.ini"; }
    std::string UserIni() const { return home_.UserFolder() + "/PodManager.ini"; }

    testing_support::TempHome home_;
    // Initialised from home_, so it must stay declared after it: members are built in the order of
    // their declaration.
    const TIniPlaces places_ = home_.IniPlaces();
    int savedLevel_ = DBG_LVL;
};

// Every field, the password in clear, so that a failed case shows what differs.
std::string Describe(const TSettings& s) {
    // DBG_LVL is read at the moment of the call, not taken from `s`. A caller that expects a
    // different level must describe the loaded settings before it changes the global.
    std::ostringstream out;
    // The int() makes the device print as a number even if its type is a character-sized integer.
    out << "device " << int(s.DeviceUsed) << " " << s.DeviceModelName << "\nwsdl " << s.WSDLURL
        << "\nsite " << s.SITEURL << "\nfile " << s.DeviceFile << "\ncontact " << s.ContactUsURL
        << "\nforgot " << s.ForgotPasswordURL << "\nsiteid " << s.SiteID << "\nproxy "
        << s.Proxy.Server << ":" << s.Proxy.Port << " " << s.Proxy.UserName << "/"
        << s.Proxy.Password << "\ndate " << s.ShowDateWarning << "\nwelcome " << s.WelomeMsgFlag
        << "\nlevel " << DBG_LVL << "\n";
    return out.str();
}

// The expected result when no file says anything, written out here so that a changed default in
// the program shows as a failure. The table tests start from it and change just the fields their
// case is about.
TSettings Defaults() {
    TSettings s;
    s.DeviceUsed = 1;
    s.DeviceModelName = "RM270";
    s.WSDLURL = kDefaultWSDLURL;
    s.SITEURL = kDefaultSITEURL;
    s.DeviceFile = "device.php";
    s.ContactUsURL = std::string(kDefaultSITEURL) + "/uk.help";
    s.ForgotPasswordURL = std::string(kDefaultSITEURL) + "/login?pass_forgotten=1";
    s.SiteID = "1";
    s.Proxy = TProxySettings{"", 8080, "", ""};
    s.ShowDateWarning = "On";
    s.WelomeMsgFlag = true;
    return s;
}

TEST_F(ConfigurationTest, PlacesAreWhatTheCallerSays) {
    // Folders of their own, not the executable's: nothing but the arguments decides.
    const std::string installed = home_.Root() + "/opt/pod manager";
    const std::string own = home_.Root() + "/elsewhere/mine";
    // Each file takes the program's name with .ini for its ending; only the folder differs between
    // the two places.
    const TIniPlaces places = IniPlacesFor(installed + "/PodManager", own);
    EXPECT_EQ(places.FileName(ilProgramFolder), installed + "/PodManager.ini");
    EXPECT_EQ(places.FileName(ilUserFolder), own + "/PodManager.ini");
    // An ending the program already has is replaced, so tool.bin gives tool.ini, and the slash at
    // the end of the folder is not doubled.
    EXPECT_EQ(IniPlacesFor("/usr/bin/tool.bin", "/tmp/u/").UserFolderFile, "/tmp/u/tool.ini");
    // Installed by the system's package, the installation's file is where Debian keeps
    // settings; every other place keeps it beside the program.
    for (const auto& [program, file] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/bin/PodManager", "/etc/pod-manager/PodManager.ini"},
             {"/usr/bin/podctl", "/etc/pod-manager/podctl.ini"},
             {"/usr/local/bin/PodManager", "/usr/local/bin/PodManager.ini"},
             {"/usr/bin/sub/PodManager", "/usr/bin/sub/PodManager.ini"},
             {"/opt/pod-manager/bin/PodManager", "/opt/pod-manager/bin/PodManager.ini"},
             {"PodManager", "PodManager.ini"}}) {
        // The rule holds for programs directly in /usr/bin: /usr/local/bin and /usr/bin/sub keep
        // the file beside the program. A bare program name gives a bare file name, with no folder
        // put before it.
        EXPECT_EQ(InstallationIniFile(program), file) << program;
        EXPECT_EQ(IniPlacesFor(program, own).ProgramFolderFile, file) << program;
    }
    EXPECT_FALSE(std::filesystem::exists(own)) << "naming the places creates nothing";

    WriteFile(places.ProgramFolderFile, "[P]\ns=installed\n");
    EXPECT_EQ(ReadIniString(places, "P", "s", "", ilProgramFolder), "installed");
    // The same key read through the fixture's own places must give the default, which shows that
    // the two sets of places do not share a file or a remembered value.
    EXPECT_EQ(ReadIniString(places_, "P", "s", "none", ilProgramFolder), "none");
    // The first write makes the per-user folder, private to the user.
    WriteIniString(places, "U", "s", "mine", ilUserFolder);
    EXPECT_EQ(ReadFile(own + "/PodManager.ini"), "[U]\ns=mine\n");
    EXPECT_EQ(testing_support::FileMode(own), 0700);
    EXPECT_FALSE(FileExists(UserIni()));

    // Without a folder: the per-user data folder, made at once.
    EXPECT_FALSE(std::filesystem::exists(home_.UserFolder()));
    // Leaving out the second argument selects the user's data folder. Unlike the call with a
    // folder of its own above, this one creates the folder, hence the check just before that it
    // did not exist.
    EXPECT_EQ(IniPlacesFor(installed + "/PodManager").UserFolderFile, UserIni());
    EXPECT_TRUE(std::filesystem::is_directory(home_.UserFolder()));
}

TEST_F(ConfigurationTest, AccessorsReadBothFilesAndWriteOnlyTheUserFile) {
    WriteFile(ProgramIni(), "[P]\ns=program\nn=0x10\nb=0\n");
    // In these reads the default differs from the value in the file, so a read that fell back to
    // its default would fail. The integer is hexadecimal: 0x10 gives 16.
    EXPECT_EQ(ReadIniString(places_, "P", "s", "", ilProgramFolder), "program");
    EXPECT_EQ(ReadIniInteger(places_, "P", "n", 0, ilProgramFolder), 16);
    EXPECT_FALSE(ReadIniBool(places_, "P", "b", true, ilProgramFolder));
    // The user's file does not exist yet. A read then gives the default, and must not create the
    // file as a side effect.
    EXPECT_EQ(ReadIniString(places_, "P", "s", "none", ilUserFolder), "none");
    EXPECT_FALSE(FileExists(UserIni()));

    WriteIniString(places_, "U", "s", "mine", ilUserFolder);
    WriteIniInteger(places_, "U", "n", -3, ilUserFolder);
    WriteIniBool(places_, "U", "b", true, ilUserFolder);
    // New keys are added in the order they were written, and true is stored as 1.
    EXPECT_EQ(ReadFile(UserIni()), "[U]\ns=mine\nn=-3\nb=1\n");
    EXPECT_EQ(ReadIniString(places_, "U", "s", "", ilUserFolder), "mine");
    EXPECT_EQ(ReadIniInteger(places_, "U", "n", 0, ilUserFolder), -3);
    EXPECT_TRUE(ReadIniBool(places_, "U", "b", false, ilUserFolder));

    // The installation's file is for reading only. The refusal comes as std::invalid_argument, an
    // error of the caller, and not as the EIniFileException of a write that failed; the file's
    // text is compared afterwards to show that nothing got through.
    EXPECT_THROW(WriteIniString(places_, "P", "s", "x", ilProgramFolder), std::invalid_argument);
    EXPECT_THROW(WriteIniInteger(places_, "P", "n", 1, ilProgramFolder), std::invalid_argument);
    EXPECT_THROW(WriteIniBool(places_, "P", "b", true, ilProgramFolder), std::invalid_argument);
    EXPECT_EQ(ReadFile(ProgramIni()), "[P]\ns=program\nn=0x10\nb=0\n");

    // A per-user folder deleted while the program runs comes back at the next write.
    std::filesystem::remove_all(home_.UserFolder());
    WriteIniBool(places_, "U", "b", false, ilUserFolder);
    // Only the new key is there: a write starts from what is on the disk, so s and n do not come
    // back from memory.
    EXPECT_EQ(ReadFile(UserIni()), "[U]\nb=0\n");
}

TEST_F(ConfigurationTest, RefusedUserWriteReachesTheCaller) {
    // A regular file where the per-user folder belongs: even root cannot write into it.
    WriteFile(home_.UserFolder(), "in the way");
    // A plain try block instead of EXPECT_THROW, because the message must name the file. Without
    // ADD_FAILURE a write that silently succeeded would pass.
    try {
        WriteIniInteger(places_, "Program Settings", "DebugLevel", 3, ilUserFolder);
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + UserIni());
    }
}

TEST_F(ConfigurationTest, NoIniFileGivesTheBuiltInDefaults) {
    // The level and the site id start with wrong values, so the test also shows that loading
    // replaces what the caller's settings held before.
    DBG_LVL = 99;
    TSettings settings;
    settings.SiteID = "stale";
    EXPECT_TRUE(LoadConfiguration(places_, settings).empty());
    // Checked by itself: Describe reads the same global for both sides of the next comparison and
    // could not show a wrong level.
    EXPECT_EQ(DBG_LVL, 2);
    EXPECT_EQ(Describe(settings), Describe(Defaults()));
    EXPECT_FALSE(FileExists(UserIni()));
}

// One row of the precedence table: the text of both files and what loading them must give. An
// empty text means that the file does not exist. The level stands apart from `expect` because it
// belongs in DBG_LVL and not in TSettings.
struct PrecedenceCase {
    const char* what;
    std::string program, user;
    void (*expect)(TSettings&);  // turns the defaults into the expected settings
    int level;
};

TEST_F(ConfigurationTest, PerUserFileOverridesAsDocumented) {
    // The limits differ by key. A user's DebugLevel counts from 0 upwards, so 0 overrides and -1
    // does not, while a user's Port of 0 counts as not set. Port=0x22B8 is 8192 + 512 + 184 =
    // 8888. DeviceType 258 is 256 + 2, which would turn into model 2 if it were cut to one byte
    // before the check.
    const PrecedenceCase cases[] = {
        {"user DebugLevel 0 beats 3", "[Program Settings]\nDebugLevel=3\n",
         "[Program Settings]\nDebugLevel=0\n", [](TSettings&) {}, 0},
        {"user DebugLevel -1 leaves 3", "[Program Settings]\nDebugLevel=3\n",
         "[Program Settings]\nDebugLevel=-1\n", [](TSettings&) {}, 3},
        {"no user DebugLevel leaves 3", "[Program Settings]\nDebugLevel=3\n",
         "[Program Settings]\nDateWarning=On\n", [](TSettings&) {}, 3},
        {"a user DebugLevel that is no number leaves 3", "[Program Settings]\nDebugLevel=3\n",
         "[Program Settings]\nDebugLevel=junk\n", [](TSettings&) {}, 3},
        {"DebugLevel 7 is taken", "", "[Program Settings]\nDebugLevel=7\n", [](TSettings&) {}, 7},
        {"user Port 0 does not override", "[Proxy Settings]\nPort=3128\n",
         "[Proxy Settings]\nPort=0\n", [](TSettings& s) { s.Proxy.Port = 3128; }, 2},
        {"user Port overrides", "[Proxy Settings]\nPort=3128\n", "[Proxy Settings]\nPort=0x22B8\n",
         [](TSettings& s) { s.Proxy.Port = 8888; }, 2},
        {"program Port 0 is kept", "[Proxy Settings]\nPort=0\n", "",
         [](TSettings& s) { s.Proxy.Port = 0; }, 2},
        {"DeviceType 2 selects KT410", "[Device Settings]\nDeviceType=2\n", "",
         [](TSettings& s) {
             // The number and the model name must change together; a DeviceType that is not
             // accepted leaves both at the default.
             s.DeviceUsed = 2;
             s.DeviceModelName = "KT410";
         },
         2},
        {"DeviceType in the user file is ignored", "", "[Device Settings]\nDeviceType=2\n",
         [](TSettings&) {}, 2},
        {"DeviceType 3 leaves RM270", "[Device Settings]\nDeviceType=3\n", "", [](TSettings&) {},
         2},
        {"DeviceType 258 is no model 2", "[Device Settings]\nDeviceType=258\n", "",
         [](TSettings&) {}, 2},
        {"strings: program replaces built-in, non-empty user replaces program",
         "[Vorbix Server]\nWSDLURL=https://p.example\nSITEURL=https://site.p\nSiteID=7\n"
         "DeviceFile=p.php\n[Proxy Settings]\nServer=proxy.p\nUsername=pu\nPassword=pp\n",
         "[vorbix server]\nwsdlurl=https://u.example\nSITEURL=\nSiteID=\"\"\nContact Us=c.u\n"
         "Forgot Password=f.u\n[Proxy Settings]\nServer=\nUsername=uu\nPassword=up\n",
         [](TSettings& s) {
             // The user's file writes this section and key in small letters, so the match must
             // ignore case.
             s.WSDLURL = "https://u.example";
             s.SITEURL = "https://site.p";  // and the contact page stays on the built-in site
             // The user's SiteID is a pair of quotes with nothing between them. That counts as
             // empty, like SITEURL= with no value, and the installation's 7 stays.
             s.SiteID = "7";
             s.DeviceFile = "p.php";
             s.ContactUsURL = "c.u";
             s.ForgotPasswordURL = "f.u";
             // Three sources meet here: the server comes from the installation because the user's
             // is empty, the port is the built-in 8080 because neither file gives one, and the
             // name and password are the user's.
             s.Proxy = TProxySettings{"proxy.p", 8080, "uu", "up"};
         },
         2},
        {"date warning and welcome flag come from the user file only",
         "[Program Settings]\nDateWarning=Off\nWelomeMsg=0\n",
         "[Program Settings]\nDateWarning=Later\n",
         [](TSettings& s) { s.ShowDateWarning = "Later"; }, 2},
        {"user welcome flag", "", "[Program Settings]\nWelomeMsg=0\nDateWarning=Off\n",
         [](TSettings& s) {
             s.WelomeMsgFlag = false;
             s.ShowDateWarning = "Off";
         },
         2},
    };
    for (const PrecedenceCase& c : cases) {
        // Both files go first, or a case with an empty text would load what the case before it
        // left behind.
        std::filesystem::remove(ProgramIni());
        std::filesystem::remove(UserIni());
        if (!c.program.empty())
            WriteFile(ProgramIni(), c.program);
        if (!c.user.empty()) {
            WriteFile(UserIni(), c.user);
            // The user's alone, as the program makes it: a password in it is no warning.
            std::filesystem::permissions(UserIni(), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
        }
        TSettings loaded;
        // No case may give a warning, not even the one whose DebugLevel is "junk": a value that
        // cannot be used is passed over in silence.
        EXPECT_TRUE(LoadConfiguration(places_, loaded).empty()) << c.what;
        // Taken before DBG_LVL is set to the expected level below. In the other order both texts
        // would show c.level and a wrong level would go unnoticed.
        std::string actual = Describe(loaded);
        TSettings expected = Defaults();
        c.expect(expected);
        DBG_LVL = c.level;
        EXPECT_EQ(actual, Describe(expected)) << c.what;
    }
}

// How many times `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    // The search moves on by one character after a match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// One way for a settings file to be unusable, and the single warning it must give. `broken` says
// which of the two files it is; the test writes a sound one in the other place.
struct BrokenFileCase {
    const char* what;
    TIniLocation broken;
    void (*make)(const std::string& file);  // puts the broken file in place
    std::string warning;                    // with %F for the file's name
};

TEST_F(ConfigurationTest, BrokenFilesGiveOneWarningEachAndAreLeftOut) {
    // The end of the warning tells the user what applies instead: the built-in values if the
    // installation's file is broken, the installation's values if it is the user's.
    const std::string defaults = "; the built-in defaults apply";
    const std::string installation = "; the installation's settings apply";
    // The link to /proc/self/mem opens normally, but reading it from the start fails, as nothing
    // is mapped at address 0. That gives an error in the middle of reading, which a missing or
    // locked file cannot.
    const BrokenFileCase cases[] = {
        {"a folder in place of the file", ilProgramFolder,
         [](const std::string& file) { std::filesystem::create_directories(file); },
         "Cannot read the settings file %F: Is a directory" + defaults},
        {"an I/O error", ilProgramFolder,
         [](const std::string& file) { std::filesystem::create_symlink("/proc/self/mem", file); },
         "Cannot read the settings file %F: Input/output error" + defaults},
        {"no permission", ilProgramFolder,
         [](const std::string& file) {
             WriteFile(file, "[Program Settings]\nDebugLevel=3\n");
             std::filesystem::permissions(file, std::filesystem::perms::none);
         },
         "Cannot read the settings file %F: Permission denied" + defaults},
        {"a NUL byte", ilProgramFolder,
         [](const std::string& file) {
             // The length is given because the text would otherwise end at its NUL: 19 bytes for
             // the section line, 13 for the key line and 1 for the NUL make 33.
             WriteFile(file, std::string("[Program Settings]\nDebugLevel=3\n\0", 33));
         },
         "The settings file %F is not a text file (it holds a NUL byte)" + defaults},
        {"a per-user file saved as UTF-16", ilUserFolder,
         [](const std::string& file) {
             // The byte order mark of little-endian UTF-16, followed below by each character with
             // a zero byte after it. The zero bytes are what the reader reports, so the warning is
             // the one for a NUL byte.
             std::string text = "\xFF\xFE";
             for (char c : std::string("[Program Settings]\r\nDebugLevel=0\r\n"))
                 text += std::string{c, '\0'};
             WriteFile(file, text);
         },
         "The settings file %F is not a text file (it holds a NUL byte)" + installation},
    };
    // The global LogFile points at `log` only while this object lives. The destructor's body runs
    // before the member is destroyed, so the pointer never outlasts the log, even when an
    // assertion leaves the test early.
    struct LogScope {
        TLogFile log{"configuration_test.log"};
        LogScope() { LogFile = &log; }
        ~LogScope() { LogFile = nullptr; }
    } logScope;
    for (const BrokenFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "no permission" && ::geteuid() == 0) {
            continue;  // root reads whatever the permissions say
        }
        // remove_all and not remove, since a case may have left a folder here. For a symbolic link
        // it removes the link and not its target.
        std::filesystem::remove_all(ProgramIni());
        std::filesystem::remove_all(UserIni());
        // Starting without the log of the case before lets the count below stand for this case
        // alone.
        std::filesystem::remove(home_.UserFolder() + "/configuration_test.log");
        // The other file is sound, and its values still count.
        const std::string file = places_.FileName(c.broken);
        WriteFile(places_.FileName(c.broken == ilProgramFolder ? ilUserFolder : ilProgramFolder),
                  "[Vorbix Server]\nSiteID=42\n");
        c.make(file);

        DBG_LVL = 2;
        TSettings loaded;
        std::string warning = c.warning;
        warning.replace(warning.find("%F"), 2, file);
        // Compared as a whole list, so a second warning about the same file would fail as well as
        // a wrong text.
        EXPECT_EQ(LoadConfiguration(places_, loaded), std::vector<std::string>{warning});
        TSettings expected = Defaults();
        // 42 can only come from the sound file, which shows that one broken file does not stop the
        // other from being read.
        expected.SiteID = "42";
        EXPECT_EQ(Describe(loaded), Describe(expected));

        // One line for the file, however many keys were read from it.
        const std::string logged = ReadFile(home_.UserFolder() + "/configuration_test.log");
        EXPECT_EQ(Occurrences(logged, file), 1u) << logged;
        EXPECT_NE(logged.find(" | WARN | " + warning + "\n"), std::string::npos) << logged;
    }

    // Both broken: one warning each, in the order of the files.
    std::filesystem::remove_all(ProgramIni());
    // The last case left a broken user file and a sound installation file; both are replaced, so
    // that nothing but the defaults can apply.
    std::filesystem::remove_all(UserIni());
    std::filesystem::create_directories(ProgramIni());
    // A single NUL byte; without the length the string would be empty, and an empty file is a
    // different case.
    WriteFile(UserIni(), std::string("\0", 1));
    TSettings loaded;
    const std::vector<std::string> warnings = LoadConfiguration(places_, loaded);
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find(ProgramIni() + ": Is a directory"), std::string::npos);
    EXPECT_NE(warnings[1].find(UserIni() + " is not a text file"), std::string::npos);
    EXPECT_EQ(Describe(loaded), Describe(Defaults()));
}

// A per-user file made by hand keeps its mode; one that holds the proxy password while others
// may read it is named in a warning, and a write leaves its mode as it was.
TEST_F(ConfigurationTest, PasswordInAFileOthersCanReadIsWarnedAbout) {
    struct Case {
        const char* text;
        unsigned mode;
        bool warned;
    };
    // Being readable by the group is enough for a warning, as 0640 shows. Both conditions must
    // hold: a password in a 0600 file gives none, nor does an open file whose password is empty or
    // absent.
    const Case cases[] = {
        {"[Proxy Settings]\nServer=proxy\nPassword=pw\n", 0644, true},
        {"[Proxy Settings]\nPassword=pw\n", 0640, true},
        {"[Proxy Settings]\nPassword=pw\n", 0600, false},
        {"[Proxy Settings]\nServer=proxy\nPassword=\n", 0644, false},
        {"[Program Settings]\nDebugLevel=3\n", 0644, false},
    };
    struct LogScope {
        TLogFile log{"configuration_test.log"};
        LogScope() { LogFile = &log; }
        ~LogScope() { LogFile = nullptr; }
    } logScope;
    const std::string warning = "The settings file " + UserIni() +
                                " holds the proxy password and others can read it (mode ";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.mode));
        WriteFile(UserIni(), c.text);
        // Set anew in each round, since the file and its mode stay from the round before.
        std::filesystem::permissions(UserIni(), static_cast<std::filesystem::perms>(c.mode));
        TSettings loaded;
        const std::vector<std::string> warnings = LoadConfiguration(places_, loaded);
        if (c.warned) {
            ASSERT_EQ(warnings.size(), 1u);
            char mode[8];
            // Four octal digits with a leading zero, the way the warning prints them: "0644".
            std::snprintf(mode, sizeof mode, "%04o", c.mode);
            EXPECT_EQ(warnings[0],
                      warning + mode + "); chmod 600 that file to keep the password to yourself");
            // The separate query must agree with what loading reported, word for word, and must
            // give nullopt where loading gave no warning.
            EXPECT_EQ(PasswordFileWarning(places_), warnings[0]);
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            EXPECT_EQ(PasswordFileWarning(places_), std::nullopt);
        }
        // Writes an unrelated key to show that saving a setting neither tightens an open file nor
        // loosens a private one.
        WriteIniString(places_, "Program Settings", "DateWarning", "Off", ilUserFolder);
        EXPECT_EQ(testing_support::FileMode(UserIni()), static_cast<int>(c.mode));
    }
    const std::string logged = ReadFile(home_.UserFolder() + "/configuration_test.log");
    // Two of the five cases warn, and the log collects all rounds. A count of 2 therefore also
    // shows that PasswordFileWarning, called once more in each of them, logs nothing itself.
    EXPECT_EQ(Occurrences(logged, " | WARN | " + warning), 2u) << logged;

    // The installation's file is every user's to read: a password there is not warned about.
    std::filesystem::remove(UserIni());
    WriteFile(ProgramIni(), "[Proxy Settings]\nPassword=pw\n");
    std::filesystem::permissions(ProgramIni(), static_cast<std::filesystem::perms>(0644));
    TSettings loaded;
    EXPECT_TRUE(LoadConfiguration(places_, loaded).empty());
    EXPECT_EQ(loaded.Proxy.Password, "pw");
}

// A file written for the Windows edition in its ANSI code page is text: its keys still count.
TEST_F(ConfigurationTest, Latin1FileIsReadWithoutWarning) {
    // 0xE9 followed by a line feed is not valid UTF-8. The name must come back with that byte
    // unchanged, neither converted nor replaced, and the keys before it must count too.
    WriteFile(ProgramIni(),
              "[Program Settings]\nDebugLevel=3\n[Proxy Settings]\nUsername=Ren\xE9\n");
    TSettings loaded;
    EXPECT_TRUE(LoadConfiguration(places_, loaded).empty());
    EXPECT_EQ(DBG_LVL, 3);
    EXPECT_EQ(loaded.Proxy.UserName, "Ren\xE9");
}

TEST_F(ConfigurationTest, EffectiveConfigurationText) {
    TSettings s = Defaults();
    s.SITEURL = "https://site.example";
    // The literal is split because "e" is a hexadecimal digit and would be taken into the \xAE
    // before it. The password has 7 characters in 9 bytes, and the 7 asterisks expected below show
    // that characters are counted, not bytes.
    s.Proxy = TProxySettings{"proxy.local", 3128, "jean",
                             "m\xC3\xA9lod\xC3\xAE"
                             "e"};
    s.ShowDateWarning = "Off";
    DBG_LVL = 7;
    // The whole text is compared, so the order and the names of the lines are fixed too. A true
    // flag is printed as -1, a false one as 0. The contact address keeps the built-in site
    // although SITEURL was changed, because it is a field of its own.
    EXPECT_EQ(GetEffectiveConfiguration(s),
              "Effective Configuration\n"
              "WSDLURL: https://service.vorbix.example\n"
              "SITEURL: https://site.example\n"
              "DeviceFile: device.php\n"
              "ContactUsURL: https://www.vorbix.example/uk.help\n"
              "ForgotPasswordURL: https://www.vorbix.example/login?pass_forgotten=1\n"
              "SiteID: 1\n"
              "ProxySettings.Server: proxy.local\n"
              "ProxySettings.Port: 3128\n"
              "ProxySettings.UserName: jean\n"
              "ProxySettings.Password: *******\n"
              "DBG_LVL: 7\n"
              "ShowDateWarning: Off\n"
              "WelomeMsgFlag: -1\n");

    // An empty password leaves nothing after the label, so the text tells a password that is not
    // set from one that is hidden.
    s.Proxy.Password.clear();
    s.WelomeMsgFlag = false;
    std::string text = GetEffectiveConfiguration(s);
    EXPECT_NE(text.find("\nProxySettings.Password: \n"), std::string::npos) << text;
    // "WelomeMsgFlag: 0" and its line feed are 17 characters, so this also checks that the flag is
    // the last line.
    EXPECT_EQ(text.substr(text.size() - 17), "WelomeMsgFlag: 0\n");
}

}  // namespace
