// The real program, started as a user would start it: headless, in a fresh home.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "window/check_previous.h"

namespace {

using testing_support::BackgroundChild;
using testing_support::ChildResult;
using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

using testing_support::kProgramDeadline;

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class PodManagerProcess : public ::testing::Test {
  protected:
    PodManagerProcess() { std::filesystem::copy_file(POD_MANAGER_BINARY, home_.ExecutablePath()); }

    testing_support::Command Program(std::vector<std::string> arguments = {}) const {
        testing_support::Command command{
            .program = home_.ExecutablePath(),
            .arguments = std::move(arguments),
            .environment = {{"QT_QPA_PLATFORM", "offscreen"},
                            {"HOME", home_.Root()},
                            {"XDG_DATA_HOME", home_.DataHome()},
                            {"XDG_RUNTIME_DIR", home_.Root() + "/run"}}};
        // Without the library the program would stop at its box about it.
        testing_support::FindLibraryUnderSanitizer(command, RMDLL_LIBRARY_FILE);
        return command;
    }

    // Killed, if still running, when the test ends.
    BackgroundChild& Start(std::vector<std::string> arguments = {}) {
        processes_.push_back(std::make_unique<BackgroundChild>(Program(std::move(arguments))));
        BackgroundChild& process = *processes_.back();
        EXPECT_TRUE(process.Started()) << process.Wait().err;
        return process;
    }

    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }

    // Polls until the log holds `part` `count` times.
    bool WaitForLog(const std::string& part, int count = 1) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kProgramDeadline.count()) {
            if (Count(Log(), part) >= count) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }
    bool WaitForStartLines(int count) const {
        return WaitForLog("| INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191", count);
    }

    // Polls until the process catches SIGTERM and has stopped using the processor: waiting in an
    // event loop, which at this point of a start that fails is its error box.
    static bool WaitForIdleWithSignalsCaught(BackgroundChild& process) {
        const std::string proc = "/proc/" + std::to_string(process.Pid());
        const auto caughtSignals = [&proc] {
            std::istringstream status(ReadFile(proc + "/status"));
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("SigCgt:"))
                    return std::stoull(line.substr(7), nullptr, 16);
            }
            return 0ull;
        };
        // utime and stime, the 14th and 15th fields, after the command's closing parenthesis.
        const auto processorTime = [&proc] {
            const std::string stat = ReadFile(proc + "/stat");
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string field;
            unsigned long long total = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i >= 14)
                    total += std::stoull(field);
            }
            return total;
        };
        constexpr unsigned long long kSigtermBit = 1ull << (15 - 1);
        QElapsedTimer timer;
        timer.start();
        unsigned long long last = ~0ull;
        int quietPolls = 0;
        while (timer.elapsed() < kProgramDeadline.count() && process.Running()) {
            const unsigned long long now = processorTime();
            quietPolls = now == last ? quietPolls + 1 : 0;
            last = now;
            if ((caughtSignals() & kSigtermBit) != 0 && quietPolls >= 5)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    static void Terminate(BackgroundChild& process) {
        const ChildResult end = process.Stop(kProgramDeadline);
        ASSERT_FALSE(end.timedOut);
        EXPECT_EQ(end.signal, 0) << "a normal exit";
        EXPECT_EQ(end.exitCode, 0) << end.err;
    }

    TempHome home_;
    std::vector<std::unique_ptr<BackgroundChild>> processes_;
};

TEST_F(PodManagerProcess, StartsIntoTheTrayWithTheStartLineFirst) {
    BackgroundChild& first = Start();
    ASSERT_TRUE(WaitForStartLines(1)) << Log();
    std::string log = Log();
    EXPECT_EQ(log.find(" | INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191\n"), 19u) << log;
    EXPECT_TRUE(first.Running());
    Terminate(first);
}

TEST_F(PodManagerProcess, SecondStartFromTheSameFolderEndsAtOnce) {
    BackgroundChild& first = Start();
    ASSERT_TRUE(WaitForStartLines(1));
    // The first run writes its welcome flag; without the file, anything the second writes shows.
    const std::string ini = home_.UserFolder() + "/PodManager.ini";
    QElapsedTimer timer;
    timer.start();
    while (!testing_support::FileExists(ini) && timer.elapsed() < kProgramDeadline.count())
        QThread::msleep(20);
    ASSERT_TRUE(std::filesystem::remove(ini));

    const ChildResult second = Start().Wait(kProgramDeadline);
    ASSERT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(Count(Log(), "Started - Ver"), 1) << "the second start wrote to the log";
    EXPECT_FALSE(testing_support::FileExists(ini));
    EXPECT_TRUE(first.Running());

    // Once the first has ended, a new start runs.
    Terminate(first);
    BackgroundChild& third = Start();
    ASSERT_TRUE(WaitForStartLines(2)) << Log();
    EXPECT_TRUE(third.Running());
    Terminate(third);
}

// The per-user folder is a regular file, so the log cannot be made and start-up stops at its
// error box, which runs its own event loop. SIGTERM must still end the program, and give the
// guard's slot back.
TEST_F(PodManagerProcess, TerminationSignalEndsTheStartUpErrorBox) {
    WriteFile(home_.UserFolder(), "a file where the per-user folder belongs");
    BackgroundChild& first = Start();
    ASSERT_TRUE(WaitForIdleWithSignalsCaught(first)) << first.Err();
    Terminate(first);
    EXPECT_EQ(InstanceCountOf(InstanceKeyOf(home_.ExecutablePath())), std::nullopt);

    std::filesystem::remove(home_.UserFolder());
    BackgroundChild& second = Start();
    ASSERT_TRUE(WaitForStartLines(1)) << Log() << second.Err();
    EXPECT_TRUE(second.Running());
    Terminate(second);
}

// Both answer before the single-instance guard: without touching the per-user folder, and
// while an instance runs (which would otherwise end a second start silently).
TEST_F(PodManagerProcess, HelpAndVersionAnswerBeforeAnythingElse) {
    const auto expectAnswers = [this] {
        const ChildResult version = testing_support::RunChild(Program({"--version"}));
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, "PodManager 5.2.11.191\n");
        EXPECT_EQ(version.err, "");
        for (const char* flag : {"--help", "-h"}) {
            const ChildResult help = testing_support::RunChild(Program({flag}));
            EXPECT_EQ(help.exitCode, 0) << flag;
            EXPECT_EQ(help.err, "") << flag;
            for (const std::string& text :
                 {std::string("Usage: PodManager [OPTIONS]"), std::string("no arguments"),
                  home_.ProgramFolder() + "/PodManager.ini", std::string("PodManager.log"),
                  std::string("QT_QPA_PLATFORM=offscreen")}) {
                EXPECT_NE(help.out.find(text), std::string::npos) << flag << ": " << text;
            }
        }
    };
    expectAnswers();
    EXPECT_FALSE(std::filesystem::exists(home_.DataHome())) << "no log, no setting, no folder";

    BackgroundChild& first = Start();
    ASSERT_TRUE(WaitForStartLines(1)) << Log();
    expectAnswers();
    EXPECT_EQ(Count(Log(), "Started - Ver"), 1);
    Terminate(first);
}

// Qt's own options are left to Qt; anything else is refused before the guard, as the other
// programs refuse it, so that a mistyped option never starts the program silently.
TEST_F(PodManagerProcess, RefusesUnknownArgumentsButTakesQtOptions) {
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } refused[] = {
        {{"--frobnicate"}, "PodManager: unknown option --frobnicate\n"},
        {{"-x"}, "PodManager: unknown option -x\n"},
        {{"-platform", "offscreen", "extra"}, "PodManager: unexpected argument \"extra\"\n"},
        {{"-style"}, "PodManager: -style wants a value\n"},
    };
    for (const auto& c : refused) {
        const ChildResult result = testing_support::RunChild(Program(c.arguments));
        EXPECT_EQ(result.exitCode, 2) << c.said;
        EXPECT_EQ(result.out, "") << c.said;
        EXPECT_EQ(result.err, c.said + "Run 'PodManager --help' for more information.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(home_.DataHome())) << "no log, no setting, no folder";

    BackgroundChild& first = Start({"-platform", "offscreen", "--style=Fusion", "-reverse"});
    ASSERT_TRUE(WaitForStartLines(1)) << Log() << first.Err();
    EXPECT_TRUE(first.Running());
    Terminate(first);
}

// Neither file is text, so both count as missing: the model and the level they seem to
// name are not taken, and each file gets one warning.
TEST_F(PodManagerProcess, MalformedSettingsGiveDefaults) {
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 37);
    const std::string programIni = home_.ProgramFolder() + "/PodManager.ini";
    const std::string userIni = home_.UserFolder() + "/PodManager.ini";
    WriteFile(programIni, garbage + "\n[Device Settings]\nDeviceType=2\n[Program Settings\n" +
                              std::string(100000, 'k') + "\n[Program Settings]\nDebugLevel=3\n");
    const std::string userText =
        "[Vorbix Server]\n" + garbage + "\n[Program Settings]\nDebugLevel=3\n";
    WriteFile(userIni, userText);
    BackgroundChild& first = Start();
    // The last line of the start that the settings decide.
    ASSERT_TRUE(WaitForLog("| INFO | Init - device notices from ")) << Log();
    EXPECT_TRUE(first.Running());
    Terminate(first);

    std::vector<std::string> lines;
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) {
        const auto level = line.find(" | ");
        lines.push_back(level == std::string::npos ? line : line.substr(level + 3));
    }
    ASSERT_GE(lines.size(), 5u) << Log();
    EXPECT_EQ(lines[0], "INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191");
    EXPECT_EQ(lines[1],
              "WARN | The settings file " + programIni +
                  " is not a text file (it holds a NUL byte); the built-in defaults apply");
    EXPECT_EQ(lines[2], "WARN | The settings file " + userIni +
                            " is not a text file (it holds a NUL byte); the installation's "
                            "settings apply");
    EXPECT_EQ(lines[3], "INFO | SetupDevice - DeviceModelName: RM270") << "the built-in model";
    for (const std::string& line : lines)
        EXPECT_FALSE(line.starts_with("DEBUG |")) << "the built-in level is 2: " << line;
    // The built-in welcome flag is on: the first start turns it off, and keeps all there was.
    const std::string after = ReadFile(userIni);
    EXPECT_TRUE(after == userText + "WelomeMsg=0\n")
        << "the per-user file after the start, from its end: "
        << after.substr(std::min(after.size(), userText.size() - 40));
}

}  // namespace
