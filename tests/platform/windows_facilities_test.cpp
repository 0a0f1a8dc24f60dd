// The Windows files of the platform facilities, against the system (wine in CI).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/locale_format.h"
#include "platform/text_windows.h"
#include "platform/user_folders.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// The folder as Windows names it, from a UTF-8 path.
fs::path WidePath(const std::string& path) {
    // On Windows a narrow string given to fs::path is read in the code page, so UTF-8 is turned
    // into wide text first.
    return fs::path(platform::WideText(path));
}

TEST(WindowsFacilities, ExecutablePathsSplitAtBackslashesAndDrives) {
    const std::string path = platform::ExecutablePath();
    EXPECT_EQ(platform::ExecutableFileName(), "platform_tests.exe");
    EXPECT_EQ(platform::ExecutableFolder() + "platform_tests.exe", path);
    // The drive letter is at position 0, so a full path has the colon and the backslash at
    // positions 1 and 2.
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;

    // The folder ends just after the last backslash, slash or drive colon, whichever comes last.
    // "C:PodManager.exe" has no slash of either kind, so its folder is "C:" alone, and adding a
    // separator there would name another place.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\Program Files\\Pod Manager\\PodManager.exe", "C:\\Program Files\\Pod Manager\\",
         "PodManager.exe"},
        {"C:/mixed\\way/PodManager.exe", "C:/mixed\\way/", "PodManager.exe"},
        {"C:PodManager.exe", "C:", "PodManager.exe"},
        {"\\\\server\\share\\PodManager.exe", "\\\\server\\share\\", "PodManager.exe"},
    };
    for (const auto& c : cases) {
        platform::OverrideExecutablePath(c.path);
        EXPECT_EQ(platform::ExecutableFolder(), c.folder) << c.path;
        EXPECT_EQ(platform::ExecutableFileName(), c.name) << c.path;
    }
    // Clears the last row's override, so the real path kept at the start of the test must come
    // back.
    platform::OverrideExecutablePath(std::nullopt);
    EXPECT_EQ(platform::ExecutablePath(), path);
}

TEST(WindowsFacilities, LibrariesLoadByNameOrPathAndSayWhyNot) {
    std::string error;
    auto kernel = platform::DynamicLibrary::Load("kernel32.dll", error);
    ASSERT_TRUE(kernel) << error;
    using TGetTickCount = unsigned long(__stdcall*)();
    // The type carries __stdcall because the export uses it; on 32-bit x86 a wrong calling
    // convention upsets the stack.
    auto tick = reinterpret_cast<TGetTickCount>(kernel->Symbol("GetTickCount"));
    ASSERT_NE(tick, nullptr);
    EXPECT_GT(tick(), 0u);
    EXPECT_EQ(kernel->Symbol("NoSuchEntryPoint"), nullptr);

    // A name with a folder is taken from that folder, here the system's own.
    const char* root = std::getenv("SystemRoot");
    // An ASSERT, since building a std::string from a null pointer below is undefined.
    ASSERT_NE(root, nullptr);
    platform::OverrideLibraryLocation("pod-kernel.dll",
                                      std::string(root) + "\\system32\\kernel32.dll");
    EXPECT_TRUE(platform::DynamicLibrary::Load("pod-kernel.dll", error)) << error;
    // The load above is checked with EXPECT, not ASSERT, so this reset is reached even if it
    // failed.
    platform::OverrideLibraryLocation("pod-kernel.dll", std::nullopt);

    // Emptied so that the text checked next can come only from the load that fails.
    error.clear();
    EXPECT_FALSE(platform::DynamicLibrary::Load("pod-no-such-library.dll", error));
    EXPECT_NE(error.find("pod-no-such-library.dll"), std::string::npos) << error;
    // 126 is the system's code for a module that was not found.
    EXPECT_NE(error.find("(error 126)"), std::string::npos) << error;
}

TEST(WindowsFacilities, TheUsersDataHomeIsTheLocalApplicationData) {
    const std::string home = platform::SystemUserDataHome();
    ASSERT_FALSE(home.empty());
    // Callers add their own separator, so the folder must not end in one. back() needs a text that
    // is not empty, which the ASSERT above ensures.
    EXPECT_NE(home.back(), '\\');
    // The known folder and the variable Windows sets for it agree.
    if (const char* variable = std::getenv("LOCALAPPDATA")) {
        EXPECT_EQ(home, variable);
    }
    EXPECT_TRUE(fs::is_directory(WidePath(home)));
}

TEST(WindowsFacilities, FoldersAreMadeWithTheirParentsWhateverTheSeparators) {
    TempFolder temp;
    // "Zoé" in UTF-8: the folder must get the accented name, not the code page's guess.
    const std::string leaf = temp.Root() + "\\Zo\xC3\xA9/b\\c\\";
    ASSERT_TRUE(platform::MakeFolders(leaf, 0700));
    // Looks the folder up by a wide literal rather than through WidePath, so an error in the
    // library's own conversion can't hide itself.
    EXPECT_TRUE(fs::is_directory(fs::path(temp.Root()) / L"Zo\u00e9" / L"b" / L"c"));
    EXPECT_TRUE(platform::MakeFolders(leaf, 0700)) << "an existing folder is fine";

    testing_support::WriteFile(temp.Root() + "/file", "x");
    // An existing file is not accepted as a folder, either as the last part or as a parent, and an
    // empty path is refused.
    EXPECT_FALSE(platform::MakeFolders(temp.Root() + "\\file", 0700));
    EXPECT_FALSE(platform::MakeFolders(temp.Root() + "\\file\\below", 0700));
    EXPECT_FALSE(platform::MakeFolders("", 0700));
}

TEST(WindowsFacilities, AppendingMakesTheFileAndAddsToItsEnd) {
    TempFolder temp;
    const fs::path log = fs::path(temp.Root()) / L"Zo\u00e9.log";
    // Appending nothing still creates the file; the read that follows finds it empty.
    ASSERT_FALSE(platform::AppendToFile(log, ""));
    EXPECT_EQ(testing_support::ReadFile(log.string()), "");
    ASSERT_FALSE(platform::AppendToFile(log, "one\n"));
    ASSERT_FALSE(platform::AppendToFile(log, "two\n"));
    platform::FileContents contents;
    ASSERT_FALSE(platform::ReadWholeFile(log, contents));
    // Both lines come back with the plain "\n" they were written with, so no carriage returns were
    // added.
    EXPECT_EQ(contents.Text, "one\ntwo\n");
    // Appending makes the file but not the folder it belongs in.
    EXPECT_TRUE(platform::AppendToFile(fs::path(temp.Root()) / "missing" / "x.log", "x"));
}

TEST(WindowsFacilities, TheRegionalDateFormatWritesAndReadsADate) {
    const std::optional<platform::DateTimeFormat> format = platform::SystemDateTimeFormat();
    // An ASSERT, because the format is dereferenced from here on.
    ASSERT_TRUE(format);
    EXPECT_FALSE(format->dateSeparator.empty());
    EXPECT_FALSE(format->timeSeparator.empty());
    const std::chrono::year_month_day day{std::chrono::year(2011), std::chrono::month(1),
                                          std::chrono::day(5)};
    const std::string text = platform::FormatDate(day, format->shortDatePattern);
    // The pattern depends on the machine's region, so no exact text can be expected. The year is
    // looked for in full, which takes a region with four-digit years, and the round trip checks
    // the rest.
    EXPECT_NE(text.find("2011"), std::string::npos) << format->shortDatePattern;
    EXPECT_EQ(platform::ParseDate(text, format->shortDatePattern), day)
        << format->shortDatePattern << " wrote " << text;
}

TEST(WindowsFacilities, TheLocalTimeIsTheCalendarsToday) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The Microsoft form of localtime_s takes the result first and the time second, and returns 0
    // on success.
    ASSERT_EQ(localtime_s(&local, &now), 0);
    const platform::LocalDateTime time = platform::SystemLocalTime();
    // Around midnight the two may straddle a day; the hour cannot be the same then.
    if (local.tm_hour == time.hour) {
        // std::tm counts years from 1900 and months from 0, so January 2011 is held as 111 and 0.
        EXPECT_EQ(time.year, local.tm_year + 1900);
        EXPECT_EQ(time.month, local.tm_mon + 1);
        EXPECT_EQ(time.day, local.tm_mday);
    }
    // Stands outside the hour check: the date must exist in the calendar whether or not the two
    // readings fell in the same hour.
    EXPECT_TRUE(platform::CalendarDay(time).ok());
}

}  // namespace
