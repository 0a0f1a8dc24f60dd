/*
 * Logs through TLogFile and the global helper WriteLogBuilt under a fixed clock and date format,
 * then reads the log file back. The clock, the format and DBG_LVL are shared by the whole process,
 * so the fixture sets the first two before each test and resets all three afterwards. The tests
 * cover the line format, the level filter, file modes and what happens when the folder disappears.
 */
#include "core/logfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/locale_format.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::FileExists;
using testing_support::FileMode;
using testing_support::ReadFile;
using testing_support::TempHome;

class LogFileTest : public ::testing::Test {
  protected:
    LogFileTest() : previousClock_(platform::InstallClock(&clock_)) {
        platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd/MM/yyyy", "/", ":"});
    }
    ~LogFileTest() override {
        platform::InstallClock(previousClock_);
        platform::OverrideDateTimeFormat(std::nullopt);
        // Tests that do not set a level rely on 2, which lets INFO lines through.
        DBG_LVL = 2;
    }
    std::string LogPath() const { return home_.UserFolder() + "/PodManager.log"; }

    TempHome home_;
    platform::FixedClock clock_{{2010, 12, 22, 14, 3, 7}};
    // Has to stay below clock_: members are built in the order of declaration, and the initialiser
    // of this one installs clock_ and keeps the clock it replaced.
    const platform::Clock* previousClock_;
};

TEST_F(LogFileTest, LineFormatWithTheUsersSeparators) {
    TLogFile log("PodManager.log");
    log.Write("Gestionnaire Vorbix Started - Ver: 5.2.11.191", TLogLevel::INFO);
    // The format changes while the log is open, so the next line shows that the separators are
    // looked up at each write. A line break in the message goes into the file as it is.
    platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd.MM.yyyy", ".", "h"});
    clock_.Set({2011, 3, 5, 7, 8, 9});
    log.Write("SendCommandArray - Command:[\nsecond line", TLogLevel::ERROR);
    EXPECT_EQ(ReadFile(LogPath()),
              "22/12/2010 14:03:07 | INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191\n"
              "05.03.2011 07h08h09 | ERROR | SendCommandArray - Command:[\nsecond line\n");
}

TEST_F(LogFileTest, LevelFilter) {
    struct Case {
        int debugLevel;
        const char* expectedLevels;  // first letters of the lines that get written
    };
    // A line is written when its rank, from 0 for ERROR to 3 for DEBUG, is not above DBG_LVL. So
    // -1 silences everything and 7 behaves like 3.
    const Case cases[] = {{-1, ""}, {0, "E"}, {1, "EW"}, {2, "EWI"}, {3, "EWID"}, {7, "EWID"}};
    for (const auto& c : cases) {
        std::filesystem::remove(LogPath());
        DBG_LVL = c.debugLevel;
        TLogFile log("PodManager.log");
        for (TLogLevel level :
             {TLogLevel::ERROR, TLogLevel::WARN, TLogLevel::INFO, TLogLevel::DEBUG}) {
            log.Write("m", level);
        }
        std::string written;
        std::string contents = ReadFile(LogPath());
        for (const char* name : {"ERROR", "WARN", "INFO", "DEBUG"}) {
            if (contents.find(std::string("| ") + name + " |") != std::string::npos) {
                written += name[0];
            }
        }
        EXPECT_EQ(written, c.expectedLevels) << "DBG_LVL=" << c.debugLevel;
    }
}

TEST_F(LogFileTest, FilteredCallCreatesAnEmptyPrivateFile) {
    DBG_LVL = 0;
    TLogFile log("PodManager.log");
    EXPECT_EQ(log.Path(), home_.UserFolder());
    EXPECT_EQ(FileMode(home_.UserFolder()), 0700);
    log.Write("not written", TLogLevel::DEBUG);
    ASSERT_TRUE(FileExists(LogPath()));
    EXPECT_EQ(ReadFile(LogPath()), "");
    EXPECT_EQ(FileMode(LogPath()), 0600);
}

// The message is built only for a line that is written; a filtered line still creates the file.
TEST_F(LogFileTest, BuiltMessageOnlyForAWrittenLine) {
    TLogFile log("PodManager.log");
    LogFile = &log;
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string("request text");
    };
    DBG_LVL = 2;
    WriteLogBuilt(TLogLevel::DEBUG, message);
    EXPECT_EQ(built, 0);
    ASSERT_TRUE(FileExists(LogPath()));
    EXPECT_EQ(ReadFile(LogPath()), "");
    DBG_LVL = 3;
    WriteLogBuilt(TLogLevel::DEBUG, message);
    // The level still admits DEBUG at this point, so only the missing log can stop the third call.
    // The count of 1 belongs to the second call alone.
    LogFile = nullptr;
    WriteLogBuilt(TLogLevel::DEBUG, message);  // no log: nothing to build it for
    EXPECT_EQ(built, 1);
    EXPECT_EQ(ReadFile(LogPath()), "22/12/2010 14:03:07 | DEBUG | request text\n");
}

TEST_F(LogFileTest, DeletedFolderFailsUntilTheFolderIsAskedForAgain) {
    TLogFile log("PodManager.log");
    log.Write("before", TLogLevel::INFO);
    std::filesystem::remove_all(home_.UserFolder());
    // Write does not create the folder again by itself, and the failed line is not kept for later.
    // Asking for LocalAppDataPath brings the folder back, after which the same log object works
    // and the file holds only the new line.
    EXPECT_THROW(log.Write("lost", TLogLevel::INFO), EInOutError);
    EXPECT_EQ(TLogFile::LocalAppDataPath(), home_.UserFolder());
    log.Write("after", TLogLevel::INFO);
    EXPECT_EQ(ReadFile(LogPath()), "22/12/2010 14:03:07 | INFO | after\n");
}

TEST_F(LogFileTest, ExplicitFolderIsKept) {
    TLogFile log("other.log", home_.Root());
    // The file must appear directly in the folder that was passed, not in the user folder the
    // other tests use.
    log.Write("here", TLogLevel::WARN);
    EXPECT_EQ(ReadFile(home_.Root() + "/other.log"), "22/12/2010 14:03:07 | WARN | here\n");
}

TEST(LogFileVersion, FullVersionKeepsTheBuildNumber) {
    EXPECT_EQ(TLogFile::GetVersion(false), "5.2.11");
    EXPECT_EQ(TLogFile::GetVersion(true), "5.2.11.191");
}

}  // namespace
