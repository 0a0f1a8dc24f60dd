/*
 * Drives the settings code through real ini files, one in the program folder and one in the
 * per-user folder, both supplied by a TempHome. The tests write one or both files, call the
 * accessors or LoadConfiguration, and compare the outcome with the built-in defaults adjusted for
 * the case. The debug level lives in the global DBG_LVL and not in TSettings, so Describe() prints
 * it beside the fields and the fixture restores it after each test.
 */
#include "shell/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/inifile.h"
#include "shell/logfile.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::WriteFile;

class ConfigurationTest : public ::testing::Test {
  protected:
    // DBG_LVL is shared by the whole test process, so a level left behind by one test would change
    // what later tests see.
    ~ConfigurationTest() override { DBG_LVL = savedLevel_; }

    std::string ProgramIni() const { return home_.ProgramFolder() + "/PodManager.ini"; }
    std::string UserIni() const { return home_.UserFolder() + "/PodManager.ini"; }

    testing_support::TempHome home_;
    // Taken while the fixture is built, before a test body can change the level.
    int savedLevel_ = DBG_LVL;
};

// Every field, the password in clear, so that a failed case shows what differs.
std::string Describe(const TSettings& s) {
    // The level is read from the global at the moment of the call, not from `s`. Two descriptions
    // therefore differ in level only if DBG_LVL changed between the two calls.
    std::ostringstream out;
    // The int() cast makes DeviceUsed print as a number even if its type is a character type.
    out << "device " << int(s.DeviceUsed) << " " << s.DeviceModelName << "\nwsdl " << s.WSDLURL
        << "\nsite " << s.SITEURL << "\nfile " << s.DeviceFile << "\ncontact " << s.ContactUsURL
        << "\nforgot " << s.ForgotPasswordURL << "\nsiteid " << s.SiteID << "\nproxy "
        << s.Proxy.Server << ":" << s.Proxy.Port << " " << s.Proxy.UserName << "/"
        << s.Proxy.Password << "\ndate " << s.ShowDateWarning << "\nwelcome " << s.WelomeMsgFlag
        << "\nlevel " << DBG_LVL << "\n";
    return out.str();
}

// What LoadConfiguration must yield when neither file sets anything. The contact and password
// pages are built from the constant, not from s.SITEURL, so a test that changes SITEURL leaves
// both on the built-in site.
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

TEST_F(ConfigurationTest, FileNamesOfBothLocations) {
    EXPECT_EQ(IniFileName(ilProgramFolder), ProgramIni());
    // Has to stand between the two calls: asking for the program file's name must not create the
    // per-user folder, while asking for the user file's name does.
    EXPECT_FALSE(std::filesystem::exists(home_.UserFolder()));
    EXPECT_EQ(IniFileName(ilUserFolder), UserIni());
    EXPECT_TRUE(std::filesystem::is_directory(home_.UserFolder()));
}

TEST_F(ConfigurationTest, AccessorsReadBothFilesAndWriteOnlyTheUserFile) {
    // Each fallback passed below differs from the stored value, so a read that missed the key
    // would show. The number is hexadecimal: 0x10 reads as 16.
    WriteFile(ProgramIni(), "[P]\ns=program\nn=0x10\nb=0\n");
    EXPECT_EQ(ReadIniString("P", "s", "", ilProgramFolder), "program");
    EXPECT_EQ(ReadIniInteger("P", "n", 0, ilProgramFolder), 16);
    EXPECT_FALSE(ReadIniBool("P", "b", true, ilProgramFolder));
    // The key exists in the program file only. Getting the fallback shows that an accessor reads
    // just the location it is given; the two files are merged by LoadConfiguration. The read must
    // not create the user file either.
    EXPECT_EQ(ReadIniString("P", "s", "none", ilUserFolder), "none");
    EXPECT_FALSE(FileExists(UserIni()));

    WriteIniString("U", "s", "mine", ilUserFolder);
    WriteIniInteger("U", "n", -3, ilUserFolder);
    WriteIniBool("U", "b", true, ilUserFolder);
    // Compares the exact text: three writes share one section header, keys keep the order of
    // writing, and true is stored as 1.
    EXPECT_EQ(ReadFile(UserIni()), "[U]\ns=mine\nn=-3\nb=1\n");
    EXPECT_EQ(ReadIniString("U", "s", "", ilUserFolder), "mine");
    EXPECT_EQ(ReadIniInteger("U", "n", 0, ilUserFolder), -3);
    EXPECT_TRUE(ReadIniBool("U", "b", false, ilUserFolder));

    // Each writer refuses the program location, and the comparison at the end proves that the file
    // kept its content.
    EXPECT_THROW(WriteIniString("P", "s", "x", ilProgramFolder), std::invalid_argument);
    EXPECT_THROW(WriteIniInteger("P", "n", 1, ilProgramFolder), std::invalid_argument);
    EXPECT_THROW(WriteIniBool("P", "b", true, ilProgramFolder), std::invalid_argument);
    EXPECT_EQ(ReadFile(ProgramIni()), "[P]\ns=program\nn=0x10\nb=0\n");
}

TEST_F(ConfigurationTest, RefusedUserWriteReachesTheCaller) {
    // A regular file where the per-user folder belongs: even root cannot write into it.
    WriteFile(home_.UserFolder(), "in the way");
    // Caught by hand, because EXPECT_THROW would check the type but not the message, which must
    // name the file that could not be written.
    try {
        WriteIniInteger("Program Settings", "DebugLevel", 3, ilUserFolder);
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + UserIni());
    }
}

TEST_F(ConfigurationTest, NoIniFileGivesTheBuiltInDefaults) {
    // Starts from values that differ from the defaults, so the test passes only if loading
    // overwrites them: 99 becomes 2 and "stale" becomes "1".
    DBG_LVL = 99;
    TSettings settings;
    settings.SiteID = "stale";
    LoadConfiguration(settings);
    // Needs its own check: both Describe() calls below print the same global, so a wrong level
    // would cancel out there.
    EXPECT_EQ(DBG_LVL, 2);
    EXPECT_EQ(Describe(settings), Describe(Defaults()));
    EXPECT_FALSE(FileExists(UserIni()));
}

struct PrecedenceCase {
    const char* what;
    // Contents of the two files; an empty string means that the file is not created.
    std::string program, user;
    void (*expect)(TSettings&);  // turns the defaults into the expected settings
    // Expected DBG_LVL, kept apart from `expect` because it is no field of TSettings.
    int level;
};

TEST_F(ConfigurationTest, PerUserFileOverridesAsDocumented) {
    // What counts as "not set" in the user file depends on the key. For DebugLevel it is a missing
    // key, -1 or text that is no number, while 0 is a real level. For Port it is 0, yet a 0 in the
    // program file is kept. Numbers may be hexadecimal: 0x22B8 is 8888.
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
             // Number and model name change together. The later row with 258 guards against
             // narrowing: its low eight bits are 2, so a cut to one byte before the check would
             // select this model.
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
             // The user file spells section and key in lower case and still overrides, so names
             // match without regard to case.
             s.WSDLURL = "https://u.example";
             s.SITEURL = "https://site.p";  // and the contact page stays on the built-in site
             // The user file holds a quoted empty string, which counts as empty and leaves the
             // program's 7 in place.
             s.SiteID = "7";
             s.DeviceFile = "p.php";
             s.ContactUsURL = "c.u";
             s.ForgotPasswordURL = "f.u";
             // The empty user Server keeps proxy.p, user name and password come from the user
             // file, and the port stays 8080 as neither file sets it.
             s.Proxy = TProxySettings{"proxy.p", 8080, "uu", "up"};
         },
         2},
        {"date warning and welcome flag come from the user file only",
         "[Program Settings]\nDateWarning=Off\nWelomeMsg=0\n",
         "[Program Settings]\nDateWarning=Later\n",
         [](TSettings& s) { s.ShowDateWarning = "Later"; }, 2},
        {"user welcome flag", "", "[Program Settings]\nWelomeMsg=0\nDateWarning=Off\n",
         [](TSettings& s) {
             // Here a 0 from the user file does override, unlike Port.
             s.WelomeMsgFlag = false;
             s.ShowDateWarning = "Off";
         },
         2},
    };
    for (const PrecedenceCase& c : cases) {
        // All rows share one home, so a file from the previous row would leak into a row that
        // leaves it empty. Removing a file that does not exist is no error.
        std::filesystem::remove(ProgramIni());
        std::filesystem::remove(UserIni());
        if (!c.program.empty())
            WriteFile(ProgramIni(), c.program);
        if (!c.user.empty())
            WriteFile(UserIni(), c.user);
        TSettings loaded;
        LoadConfiguration(loaded);
        // Must be taken before DBG_LVL is overwritten below. This text holds the level that
        // loading set, the second one the level the row expects; in the other order a wrong level
        // would go unnoticed.
        std::string actual = Describe(loaded);
        TSettings expected = Defaults();
        c.expect(expected);
        DBG_LVL = c.level;
        EXPECT_EQ(actual, Describe(expected)) << c.what;
    }
}

TEST_F(ConfigurationTest, EffectiveConfigurationText) {
    TSettings s = Defaults();
    s.SITEURL = "https://site.example";
    // The literal is split because a hex escape takes every hex digit that follows, and the final
    // "e" is one. The password has 7 characters in 9 UTF-8 bytes, and the 7 asterisks expected
    // below show that masking counts characters, not bytes.
    s.Proxy = TProxySettings{"proxy.local", 3128, "jean",
                             "m\xC3\xA9lod\xC3\xAE"
                             "e"};
    s.ShowDateWarning = "Off";
    DBG_LVL = 7;
    // The level comes from the global, a true flag prints as -1, and the contact page stays on the
    // built-in site although SITEURL was changed.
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

    // An empty password gives no asterisks, so the text itself tells whether one is set.
    s.Proxy.Password.clear();
    s.WelomeMsgFlag = false;
    std::string text = GetEffectiveConfiguration(s);
    EXPECT_NE(text.find("\nProxySettings.Password: \n"), std::string::npos) << text;
    // 17 is the length of the expected last line, newline included, so this also proves that
    // nothing follows it.
    EXPECT_EQ(text.substr(text.size() - 17), "WelomeMsgFlag: 0\n");
}

}  // namespace
