/*
 * Checks where the user's data folder is looked for, from XDG_DATA_HOME and then HOME, and how
 * folders are made with their missing parents. Both tests work below a temporary home.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_home.h"

namespace {

using testing_support::FileMode;
using testing_support::TempHome;

struct DataHomeCase {
    const char* xdgDataHome;  // nullptr: unset
    const char* home;
    std::string expected;  // relative to the temp root when it starts with '@'
};

TEST(UserFolders, DataHomeFollowsXdgThenHome) {
    TempHome temp;
    const std::string root = temp.Root();
    // An XDG_DATA_HOME that is empty or relative counts as unset, and HOME with .local/share is
    // used. Trailing slashes are dropped: "@/xdg//" gives the same folder as "@/xdg".
    const DataHomeCase cases[] = {
        {"@/xdg", "@", root + "/xdg"},
        {"@/xdg//", "@", root + "/xdg"},
        {"relative/ignored", "@", root + "/.local/share"},
        {"", "@", root + "/.local/share"},
        {nullptr, "@/", root + "/.local/share"},
    };
    for (const auto& c : cases) {
        // The temporary root is known only at run time, so the table writes it as '@': "@/xdg"
        // becomes the root followed by "/xdg".
        auto resolve = [&](const char* value) {
            std::string text = value;
            return text.starts_with('@') ? root + text.substr(1) : text;
        };
        if (c.xdgDataHome) {
            setenv("XDG_DATA_HOME", resolve(c.xdgDataHome).c_str(), 1);
        } else {
            // The row before may have set the variable, so it has to be removed here.
            unsetenv("XDG_DATA_HOME");
        }
        setenv("HOME", resolve(c.home).c_str(), 1);
        EXPECT_EQ(platform::SystemUserDataHome(), c.expected)
            << "XDG_DATA_HOME=" << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
}

TEST(UserFolders, MakeFoldersCreatesMissingParentsWithTheMode) {
    TempHome temp;
    std::string leaf = temp.Root() + "/a/b/c";
    ASSERT_TRUE(platform::MakeFolders(leaf, 0700));
    EXPECT_EQ(FileMode(leaf), 0700);
    // The parents made on the way get the mode as well, not just the last folder.
    EXPECT_EQ(FileMode(temp.Root() + "/a"), 0700);
    EXPECT_TRUE(platform::MakeFolders(leaf, 0700)) << "an existing folder is fine";

    testing_support::WriteFile(temp.Root() + "/file", "x");
    // A file where a folder is wanted fails, both at the end of the path and as a parent.
    EXPECT_FALSE(platform::MakeFolders(temp.Root() + "/file", 0700));
    EXPECT_FALSE(platform::MakeFolders(temp.Root() + "/file/below", 0700));
}

}  // namespace
