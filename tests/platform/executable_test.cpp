/*
 * Checks how the running program's path splits into folder and file name, how an override replaces
 * the real path until it is reset with nullopt, and how a file name gets another extension.
 */
#include "platform/executable.h"

#include <gtest/gtest.h>

namespace {

TEST(Executable, RealPathIsThisTestProgram) {
    std::string path = platform::ExecutablePath();
    EXPECT_TRUE(path.starts_with('/'));
    EXPECT_EQ(platform::ExecutableFileName(), "platform_tests");
    // The folder keeps its trailing slash, so folder and name join back into the path with nothing
    // between them.
    EXPECT_EQ(platform::ExecutableFolder() + "platform_tests", path);
}

TEST(Executable, OverrideAndReset) {
    std::string real = platform::ExecutablePath();
    platform::OverrideExecutablePath("/opt/pod manager/PodManager");
    EXPECT_EQ(platform::ExecutableFolder(), "/opt/pod manager/");
    EXPECT_EQ(platform::ExecutableFileName(), "PodManager");
    platform::OverrideExecutablePath(std::nullopt);
    EXPECT_EQ(platform::ExecutablePath(), real);
}

TEST(Executable, ChangeFileExtension) {
    struct Case {
        const char* name;
        const char* extension;
        const char* expected;
    };
    // Just the last dot starts an extension, and a leading dot does not: ".hidden" keeps its whole
    // name and gains ".ini".
    const Case cases[] = {
        {"PodManager", ".log", "PodManager.log"},
        {"PodManager.exe", ".log", "PodManager.log"},
        {"pod.manager.bin", ".ini", "pod.manager.ini"},
        {".hidden", ".ini", ".hidden.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ChangeFileExtension(c.name, c.extension), c.expected) << c.name;
    }
}

}  // namespace
