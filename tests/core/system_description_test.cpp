// The Linux description of the running system, for the about box.

#include "core/system_description.h"

#include <gtest/gtest.h>

#include <string>

#include "core/logfile.h"
#include "tests/support/temp_home.h"

namespace {

// DescribeSystem gets both the file text and the machine name as arguments, so the answer for any
// system can be checked on any host. The name comes from the text alone and the part in brackets
// from the machine alone.
TEST(SystemDescription, DescribesOsReleaseAndMachine) {
    struct Case {
        const char* osRelease;
        const char* machine;
        const char* expected;
    };
    const char debian[] =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=\"12\"\n"
        "VERSION=\"12 (bookworm)\"\n"
        "ID=debian\n";
    // In double quotes a backslash is dropped before a quote, a dollar sign or another backslash,
    // but stays before q. Single quotes keep everything, and adjoining parts are joined, so "Mixed
    // "'parts' gives Mixed parts. The last of two equal keys wins, the opposite of TIniFile, and
    // an empty PRETTY_NAME counts as absent.
    const Case cases[] = {
        {debian, "x86_64", "Debian GNU/Linux 12 (bookworm) (64-bit)"},
        {debian, "aarch64", "Debian GNU/Linux 12 (bookworm) (64-bit)"},
        {debian, "i686", "Debian GNU/Linux 12 (bookworm) (32-bit)"},
        {debian, "armv7l", "Debian GNU/Linux 12 (bookworm) (32-bit)"},
        {debian, "riscv64", "Debian GNU/Linux 12 (bookworm) (64-bit)"},
        {debian, "z80", "Debian GNU/Linux 12 (bookworm) (unknown processor architecture)"},
        {debian, "", "Debian GNU/Linux 12 (bookworm) (unknown processor architecture)"},
        // Quoting as a shell would read it.
        {"PRETTY_NAME='Single $quoted \\n'\n", "x86_64", "Single $quoted \\n (64-bit)"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\ \\q\"\n", "x86_64",
         "Say \"hi\" $HOME \\ \\q (64-bit)"},
        {"PRETTY_NAME=Plain\\ Name\n", "x86_64", "Plain Name (64-bit)"},
        {"PRETTY_NAME=\"Mixed \"'parts'  \r\n", "x86_64", "Mixed parts (64-bit)"},
        {"  # PRETTY_NAME=\"Comment\"\n PRETTY_NAME = \"Spaced\"\n", "x86_64", "Spaced (64-bit)"},
        {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"", "x86_64", "Second (64-bit)"},
        {"PRETTY_NAME=\"Unclosed\n", "x86_64", "Unclosed (64-bit)"},
        {"MY_PRETTY_NAME=\"Other key\"\nNAME=Fedora\n", "x86_64", "Fedora (64-bit)"},
        // Fallbacks: NAME and VERSION, then "Linux".
        {"PRETTY_NAME=\"\"\nNAME=\"Arch\"\nVERSION=\"rolling\"\n", "x86_64",
         "Arch rolling (64-bit)"},
        {"VERSION=\"3.19\"\n", "x86_64", "Linux 3.19 (64-bit)"},
        {"", "x86_64", "Linux (64-bit)"},
        {"garbage without equals\n=\n", "i386", "Linux (32-bit)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeSystem(c.osRelease, c.machine), c.expected) << c.osRelease;
    }
}

TEST(SystemDescription, ReadsTheFirstOsReleaseThatExists) {
    testing_support::TempHome home;
    const std::string etc = home.Root() + "/etc-os-release";
    const std::string usrLib = home.Root() + "/usr-lib-os-release";
    const std::string missing = home.Root() + "/missing";
    testing_support::WriteFile(etc, "PRETTY_NAME=\"From etc\"\n");
    testing_support::WriteFile(usrLib, "PRETTY_NAME=\"From usr/lib\"\n");

    // Both files exist here, so the order of the list decides. When none exists the result is an
    // empty text, which DescribeSystem describes as plain Linux.
    EXPECT_EQ(ReadFirstOsRelease({etc, usrLib}), "PRETTY_NAME=\"From etc\"\n");
    EXPECT_EQ(ReadFirstOsRelease({missing, usrLib}), "PRETTY_NAME=\"From usr/lib\"\n");
    EXPECT_EQ(ReadFirstOsRelease({missing, missing}), "");
}

// Makes `log` the program's log for one test, and puts the previous one back even when the
// test fails half-way.
class InstalledLog {
  public:
    // saved_ is filled before the body overwrites LogFile. Only the address of the log is kept, so
    // the log must outlive this object.
    explicit InstalledLog(TLogFile& log) : saved_(LogFile) { LogFile = &log; }
    ~InstalledLog() { LogFile = saved_; }
    // A copy would put the saved pointer back a second time, at the end of its own life.
    InstalledLog(const InstalledLog&) = delete;
    InstalledLog& operator=(const InstalledLog&) = delete;

  private:
    TLogFile* saved_;
};

TEST(SystemDescription, UnreadableOsReleaseIsLoggedAndTheNextOneUsed) {
    testing_support::TempHome home;
    const std::string usrLib = home.Root() + "/usr-lib-os-release";
    testing_support::WriteFile(usrLib, "PRETTY_NAME=\"From usr/lib\"\n");
    TLogFile log("test.log", home.Root());
    // Declared after log and therefore destroyed before it, so LogFile does not point to a dead
    // object.
    InstalledLog installed(log);

    // A folder in the place of the file opens but cannot be read.
    const std::string content = ReadFirstOsRelease({home.Root(), usrLib});

    EXPECT_EQ(content, "PRETTY_NAME=\"From usr/lib\"\n");
    const std::string logged = testing_support::ReadFile(home.Root() + "/test.log");
    // Only the start of the line is compared; the reason after the last colon is left open.
    EXPECT_NE(logged.find("| WARN | DescribeRunningSystem - cannot read " + home.Root() + ": "),
              std::string::npos)
        << logged;
}

TEST(SystemDescription, RunningSystemEndsWithItsBitness) {
    // This reads the real host, whose name cannot be known here, so only the ending is checked. A
    // processor that DescribeSystem does not recognise would fail the test.
    const std::string line = DescribeRunningSystem();
    EXPECT_TRUE(line.ends_with(" (64-bit)") || line.ends_with(" (32-bit)")) << line;
}

}  // namespace
