// The real program's desktop side, driven from outside as a user would: a service message in
// its box under Xvfb, clicked with the mouse through xdotool, and PodManager --quit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/podservice_process.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::BackgroundChild;
using testing_support::ChildResult;
using testing_support::Command;
using testing_support::FindProgram;
using testing_support::ReadFile;
using testing_support::RunChild;
using testing_support::TempHome;
using testing_support::WriteFile;

using testing_support::kProgramDeadline;
using testing_support::WaitForProgram;

// Runs the built program as a child process in a home folder of its own and observes it from
// outside, through its log, its settings file, its windows and its exit code.
class PodManagerDesktop : public ::testing::Test {
  protected:
    // The test runs a copy placed in the temporary home, so what the program finds beside itself
    // belongs to the test.
    PodManagerDesktop() { std::filesystem::copy_file(POD_MANAGER_BINARY, home_.ExecutablePath()); }

    // The program in the test's home, on `platform`, with the test's virtual pedometers.
    Command Program(std::vector<std::string> arguments, testing_support::EnvironmentChanges extra) {
        // The folders for data and runtime files lie in the test's home, so that --quit looks for
        // the test's instance and not for one the user has running. Commands meant for the same
        // instance must all be built here.
        Command command{.program = home_.ExecutablePath(),
                        .arguments = std::move(arguments),
                        .environment = {{"HOME", home_.Root()},
                                        {"XDG_DATA_HOME", home_.DataHome()},
                                        {"XDG_RUNTIME_DIR", home_.Root() + "/run"},
                                        {"RMDLL_SIMULATOR", simulator_.Root()},
                                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}};
        // A map's merge leaves existing keys alone: `extra` can add variables such as DISPLAY but
        // cannot replace the ones set above.
        command.environment.merge(extra);
        testing_support::FindLibraryUnderSanitizer(command, RMDLL_LIBRARY_FILE);
        return command;
    }
    // Killed, if still running, when the test ends.
    BackgroundChild& Start(const Command& command) {
        // Held by pointer, so the references handed out earlier stay valid when a later Start
        // makes the vector grow; one test uses the display server and the program side by side.
        children_.push_back(std::make_unique<BackgroundChild>(command));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(children_.back()->Started()) << command.program;
        return *children_.back();
    }
    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }
    // Reads the file anew at every call, which is what lets WaitForProgram poll it while the
    // program is writing.
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }
    bool Started() const {
        // The text stops before the version, so the check holds for any version.
        return WaitForProgram([this] { return Logged("| INFO | Gestionnaire Vorbix Started - Ver: "); });
    }
    void Plug() {
        // The simulator tool runs as a separate process and meets the program in the folder that
        // RMDLL_SIMULATOR names.
        const ChildResult plugged = RunChild(
            {.program = PODSIM_PROGRAM,
             .arguments = {"--dir", simulator_.Root(), "plug", "pod", "--model", "RM270"}});
        ASSERT_EQ(plugged.exitCode, 0) << plugged.err;
    }

    TempHome home_;
    testing_support::TempFolder simulator_;
    // Declared last and therefore destroyed first: the processes are gone before the folders they
    // work in.
    std::vector<std::unique_ptr<BackgroundChild>> children_;
};

TEST_F(PodManagerDesktop, ADueServiceMessageShowsInItsBoxAndItsCheckBoxIsRemembered) {
    const std::optional<std::string> xvfb = FindProgram("Xvfb");
    const std::optional<std::string> xdotool = FindProgram("xdotool");
    if (!xvfb || !xdotool)
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup --test installs them)";
    // With -displayfd 1 the server picks a free display and writes its number to standard output
    // once it is ready. Reading that line both waits for the server and yields the name: 99
    // becomes ":99".
    BackgroundChild& server = Start(
        {.program = *xvfb,
         .arguments = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}});
    const std::optional<std::string> number = server.NextLine(kProgramDeadline);
    ASSERT_TRUE(number) << server.Err();
    const std::string display = ":" + *number;

    const testing_support::Podservice service(home_.Root());
    service.Run("add-message " + service.Db() +
                " --id tip42 --remind 1 --kind 0 --text 'Bonjour, lisez la notice'");
    home_.MakeUserFolder();
    WriteFile(home_.UserFolder() + "/PodManager.ini",
              "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" + std::to_string(service.Port()) +
                  "\n[Program Settings]\nWelomeMsg=0\nDebugLevel=3\n");
    // Under ASan: the xcb platform's keyboard library hands strndup a name that is not
    // terminated, with its length; the strict string checks report that read of theirs.
    testing_support::EnvironmentChanges x11 = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}};
    // Added to the options already set, which must stay in force; without the variable there is
    // nothing to extend.
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        x11["ASAN_OPTIONS"] = std::string(options) + ":strict_string_checks=0";
    BackgroundChild& program = Start(Program({}, x11));
    ASSERT_TRUE(Started()) << Log() << program.Err();
    // A pedometer that is in before the program listens is not noticed.
    ASSERT_TRUE(WaitForProgram([this] { return Logged("| INFO | Init - device notices from"); })) << Log();
    Plug();

    // The box of the one message due, found by its title as the desktop sees it.
    const auto xdo = [&](std::vector<std::string> arguments) {
        return RunChild({.program = *xdotool,
                         .arguments = std::move(arguments),
                         .environment = {{"DISPLAY", display}}});
    };
    std::string box;
    ASSERT_TRUE(WaitForProgram([&] {
        // The pattern is anchored at both ends, so it matches the full title, including the count
        // of one message.
        const ChildResult found =
            xdo({"search", "--onlyvisible", "--name", "^Message de Vorbix - 1 of 1 Messages$"});
        // xdotool prints one window id per line and the first is taken. Without a match the output
        // is empty, and the poll goes on.
        box = found.out.substr(0, found.out.find('\n'));
        return found.exitCode == 0 && !box.empty();
    })) << Log()
        << program.Err();

    // Its check box ("Do not remind me again", at 24,174), then its OK (at 320,166).
    for (const auto& [x, y] : {std::pair{30, 182}, std::pair{357, 178}}) {
        const ChildResult clicked =
            xdo({"mousemove", "--window", box, std::to_string(x), std::to_string(y), "click", "1"});
        ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
    }
    // The program saves in its own time after the click, so the file is polled. The key is built
    // from the message's id, tip42.
    EXPECT_TRUE(WaitForProgram([&] {
        return ReadFile(home_.UserFolder() + "/PodManager.ini").find("Msg#tip42=1") !=
               std::string::npos;
    })) << ReadFile(home_.UserFolder() + "/PodManager.ini");
    EXPECT_TRUE(WaitForProgram([&] {
        // Here a failing search is the success: xdotool exits with a non-zero code when no visible
        // window matches.
        return xdo({"search", "--onlyvisible", "--name", "^Message de Vorbix"}).exitCode != 0;
    })) << "the box is still open";
    EXPECT_EQ(program.Out().find("lisez la notice"), std::string::npos) << program.Out();

    // Sent with the same environment as the running program, so that it reaches that instance. The
    // program must then end by itself with code 0.
    const ChildResult quit = RunChild(Program({"--quit"}, x11));
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    const ChildResult ended = program.Wait(kProgramDeadline);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
}

TEST_F(PodManagerDesktop, QuitEndsTheRunningInstanceAsItsExitItemDoes) {
    const testing_support::EnvironmentChanges offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};
    // With nothing running, --quit has to fail and say so. The missing log file shows that it did
    // not become an instance itself.
    const ChildResult nobody = RunChild(Program({"--quit"}, offscreen));
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_NE(nobody.err.find("no running instance"), std::string::npos) << nobody.err;
    EXPECT_FALSE(std::filesystem::exists(home_.UserFolder() + "/PodManager.log"))
        << "no instance started by it";

    BackgroundChild& program = Start(Program({}, offscreen));
    ASSERT_TRUE(Started()) << Log() << program.Err();
    const ChildResult quit = RunChild(Program({"--quit"}, offscreen));
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    // Two separate ends are checked: the --quit process returned 0 above, and here the first
    // instance finishes before the deadline.
    const ChildResult ended = program.Wait(kProgramDeadline);
    EXPECT_FALSE(ended.timedOut) << "still running after --quit";
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // Written by the instance that was asked, so its end is tied to the request and not to some
    // other cause.
    EXPECT_TRUE(
        Logged("| INFO | TInstanceRaiseListener - PodManager --quit asks the program to end"))
        << Log();
}

}  // namespace
