/*
 * Checks atomic replacement, link resolution and whole-file reading on real files in a temporary
 * home. The functions return a std::error_code, which is true when it holds an error, so
 * ASSERT_FALSE and EXPECT_FALSE here mean the call succeeded.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FileMode;
using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

// Only the file itself may be in the folder afterwards: no temporary is left beside it.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, ReplaceCreatesWithTheModeAndReplacesWholly) {
    TempHome home;
    const std::string path = home.Root() + "/settings.ini";
    ASSERT_FALSE(platform::ReplaceFileAtomically(path, "first\n", 0600));
    EXPECT_EQ(ReadFile(path), "first\n");
    EXPECT_EQ(FileMode(path), 0600);

    // The second call changes the mode too: 0640 must win over the 0600 the existing file had.
    ASSERT_FALSE(platform::ReplaceFileAtomically(path, "second", 0640));
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(FileMode(path), 0640);
    // "bin" and "run" come with the temporary home; a temporary file left behind would show as a
    // fourth name.
    EXPECT_EQ(Entries(home.Root()), (std::vector<std::string>{"bin", "run", "settings.ini"}));
}

TEST(Files, FailedReplaceLeavesNothingBehind) {
    TempHome home;
    const std::string folder = home.Root() + "/busy";
    fs::create_directories(folder + "/settings.ini");  // a folder where the file should be
    const std::error_code error =
        platform::ReplaceFileAtomically(folder + "/settings.ini", "text", 0600);
    EXPECT_TRUE(error);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"settings.ini"}));
    // A missing parent folder is an error; it is not created on the way.
    EXPECT_TRUE(platform::ReplaceFileAtomically(home.Root() + "/missing/settings.ini", "x", 0600));
}

// The INI tests cover the links a write goes through; here the chain that never ends.
TEST(Files, LinksResolveToTheirEndOrFailOnALoop) {
    TempHome home;
    const fs::path root = home.Root();
    fs::path target;
    // "plain.ini" was never created: a path that is no link resolves to itself without an error,
    // even when nothing exists there.
    ASSERT_FALSE(platform::ResolveSymbolicLinks(root / "plain.ini", target));
    EXPECT_EQ(target, root / "plain.ini");

    fs::create_symlink("b.ini", root / "a.ini");
    fs::create_symlink("a.ini", root / "b.ini");
    EXPECT_EQ(platform::ResolveSymbolicLinks(root / "a.ini", target),
              std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

TEST(Files, ReadTellsMissingFromUnreadable) {
    TempHome home;
    platform::FileContents contents;
    // A missing file is no error, and neither is a missing folder above it: the call succeeds and
    // Exists tells the difference. A folder in the file's place, below, is an error.
    EXPECT_FALSE(platform::ReadWholeFile(home.Root() + "/none.ini", contents));
    EXPECT_FALSE(contents.Exists);
    EXPECT_FALSE(platform::ReadWholeFile(home.Root() + "/none/deeper.ini", contents));
    EXPECT_FALSE(contents.Exists);

    EXPECT_EQ(platform::ReadWholeFile(home.Root() + "/bin", contents),
              std::make_error_code(std::errc::is_a_directory));

    const std::string big(200000, 'x');  // more than one read's worth
    WriteFile(home.Root() + "/big", big);
    ASSERT_FALSE(platform::ReadWholeFile(home.Root() + "/big", contents));
    EXPECT_TRUE(contents.Exists);
    EXPECT_EQ(contents.Text, big);
}

}  // namespace
