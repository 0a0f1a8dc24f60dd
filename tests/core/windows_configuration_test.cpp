// Where the Windows program finds its INI files: a backslash ends a folder there too. Names are
// joined with '/', which every Windows file function takes as well.

#include <gtest/gtest.h>

#include "core/configuration.h"

namespace {

TEST(WindowsConfiguration, TheIniFilesAreNamedAfterTheExecutableInItsFolderAndTheUsers) {
    const struct {
        const char* executable;
        const char* userFolder;
        TIniPlaces expected;
    } cases[] = {
        {"C:\\Program Files\\Pod Manager\\PodManager.exe",
         "C:\\Users\\Zo\xC3\xA9\\AppData\\Local\\Pod Manager",
         {"C:\\Program Files\\Pod Manager\\PodManager.ini",
          "C:\\Users\\Zo\xC3\xA9\\AppData\\Local\\Pod Manager/PodManager.ini"}},
        {"D:\\tools\\Pod.Manager.exe",
         "D:\\data\\",
         {"D:\\tools\\Pod.Manager.ini", "D:\\data\\Pod.Manager.ini"}},
        {"C:/forward/PodManager.exe",
         "C:/user",
         {"C:/forward/PodManager.ini", "C:/user/PodManager.ini"}},
    };
    for (const auto& c : cases) {
        const TIniPlaces places = IniPlacesFor(c.executable, c.userFolder);
        EXPECT_EQ(places.ProgramFolderFile, c.expected.ProgramFolderFile) << c.executable;
        EXPECT_EQ(places.UserFolderFile, c.expected.UserFolderFile) << c.executable;
    }
}

}  // namespace
