// The real program, started as a user would start it: headless, in a fresh home.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>

#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

// Upper limit for each single wait, in milliseconds; a passing test does not normally come near
// it.
constexpr int kDeadlineMs = 20000;

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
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
    ~PodManagerProcess() override {
        // A failed ASSERT leaves a test before it reaches Terminate(), so processes may still run
        // here. They are ended in the destructor body, before home_ is destroyed.
        for (QProcess* process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kDeadlineMs);
            }
            delete process;
        }
    }

    QProcess* Start() {
        auto* process = new QProcess;
        // Registered before the start, so the fixture owns the process even if starting fails;
        // callers must not delete it.
        processes_.push_back(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display, and the folders set below keep the program away
        // from the real user's data.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", QString::fromStdString(home_.Root()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(home_.DataHome()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_.Root() + "/run"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromStdString(home_.ExecutablePath()), {});
        EXPECT_TRUE(process->waitForStarted(kDeadlineMs));
        return process;
    }

    std::string Log() const { return ReadFile(home_.UserFolder() + "/PodManager.log"); }

    // Polls until the log holds `count` start lines.
    bool WaitForStartLines(int count) const {
        // The log is read anew on each pass. Reaching the deadline returns false, so callers have
        // to assert on the result.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kDeadlineMs) {
            if (Count(Log(), "| INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191") >= count) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    // On Unix this sends SIGTERM, whose default action would be reported as a crash. A normal exit
    // with code 0 therefore shows that the program shuts itself down.
    static void Terminate(QProcess* process) {
        process->terminate();
        ASSERT_TRUE(process->waitForFinished(kDeadlineMs));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }

    TempHome home_;
    std::vector<QProcess*> processes_;
};

TEST_F(PodManagerProcess, StartsIntoTheTrayWithTheStartLineFirst) {
    QProcess* first = Start();
    ASSERT_TRUE(WaitForStartLines(1)) << Log();
    std::string log = Log();
    // The match starts right after a 19-character prefix, so no other line can stand before it.
    EXPECT_EQ(log.find(" | INFO | Gestionnaire Vorbix Started - Ver: 5.2.11.191\n"), 19u) << log;
    EXPECT_EQ(first->state(), QProcess::Running);
    Terminate(first);
}

TEST_F(PodManagerProcess, SecondStartFromTheSameFolderEndsAtOnce) {
    QProcess* first = Start();
    // The first instance must be up before the second starts, or either of them could be the one
    // that stays.
    ASSERT_TRUE(WaitForStartLines(1));

    QProcess* second = Start();
    ASSERT_TRUE(second->waitForFinished(kDeadlineMs));
    EXPECT_EQ(second->exitCode(), 0);
    // Counted after the second process has ended, so anything it wrote would be included.
    EXPECT_EQ(Count(Log(), "Started - Ver"), 1) << "the second start wrote to the log";
    EXPECT_FALSE(testing_support::FileExists(home_.UserFolder() + "/PodManager.ini"));
    EXPECT_EQ(first->state(), QProcess::Running);

    // Once the first has ended, a new start runs.
    Terminate(first);
    QProcess* third = Start();
    // Two lines, because the log keeps the one from the first run.
    ASSERT_TRUE(WaitForStartLines(2)) << Log();
    EXPECT_EQ(third->state(), QProcess::Running);
    Terminate(third);
}

TEST_F(PodManagerProcess, MalformedSettingsGiveDefaults) {
    // 37 is odd, so i * 37 runs through all 256 byte values, NUL and newline included, 16 times in
    // 4096 bytes. The program file adds a section header without its closing bracket and a line of
    // 100000 characters without an equals sign.
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 37);
    WriteFile(home_.ProgramFolder() + "/PodManager.ini",
              garbage + "\n[Program Settings\nDebugLevel=3\n" + std::string(100000, 'k') + "\n");
    WriteFile(home_.UserFolder() + "/PodManager.ini", "[Vorbix Server]\n" + garbage);
    QProcess* first = Start();
    ASSERT_TRUE(WaitForStartLines(1)) << Log();
    // Lets the program run on past its start line, so that Terminate() also catches a crash that
    // comes a little later.
    QThread::msleep(300);
    EXPECT_EQ(first->state(), QProcess::Running);
    Terminate(first);
}

}  // namespace
