/*
 * Tries library loading, the event loop and the shell services through their public calls. The
 * library tests open the system's C maths library, directly and under another name. The loop and
 * shell tests first construct a recording object, which then receives the free functions' calls
 * and keeps them as lines of text to compare.
 */
#include <gtest/gtest.h>

#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/shell_services.h"

namespace {

TEST(DynamicLibrary, LoadsByNameAndFindsEntryPoints) {
    std::string error;
    auto library = platform::DynamicLibrary::Load("libm.so.6", error);
    ASSERT_TRUE(library) << error;
    // Nothing checks this cast against the library, so the type must match the C function cos
    // exactly.
    auto cosine = reinterpret_cast<double (*)(double)>(library->Symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library->Symbol("no_such_entry_point"), nullptr);
}

TEST(DynamicLibrary, MissingLibraryExplainsWhy) {
    std::string error;
    EXPECT_EQ(platform::DynamicLibrary::Load("libnot-here-at-all.so", error), nullptr);
    EXPECT_NE(error.find("libnot-here-at-all.so"), std::string::npos) << error;
}

TEST(DynamicLibrary, OverrideOpensAnotherFileUnderTheSameName) {
    platform::OverrideLibraryLocation("librmdll.so", "libm.so.6");
    std::string error;
    auto library = platform::DynamicLibrary::Load("librmdll.so", error);
    // Reset before the assertion: a failing ASSERT_TRUE leaves the test at once, and the
    // redirection would stay in force for later tests.
    platform::OverrideLibraryLocation("librmdll.so", std::nullopt);
    ASSERT_TRUE(library) << error;
    EXPECT_NE(library->Symbol("cos"), nullptr);
}

TEST(EventLoop, RecordingLoopKeepsTheOrderAndNeverBlocks) {
    platform::RecordingEventLoop loop;
    platform::ProcessMessages();
    platform::Sleep(500);
    platform::ProcessMessages();
    EXPECT_EQ(loop.Calls(), (std::vector<std::string>{"process", "sleep 500", "process"}));
}

TEST(ShellServices, RecordingServicesSeeEveryCall) {
    platform::RecordingShellServices shell;
    platform::OpenUrl("https://www.vorbix.example/uk.help");
    platform::OpenFolder("/home/u/.local/share/Pod Manager");
    platform::ShowBalloon("Merci de connecter votre Vorbix.", "texte");
    EXPECT_EQ(shell.Calls(),
              (std::vector<std::string>{"url https://www.vorbix.example/uk.help",
                                        "folder /home/u/.local/share/Pod Manager",
                                        "balloon Merci de connecter votre Vorbix. | texte"}));
}

}  // namespace
