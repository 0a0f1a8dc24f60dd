/*
 * Tests the single-instance guard with real processes: copies of a probe program start from a
 * temporary home, and the tests compare the words they print with the record, socket and count
 * found from here. All of these hang on a key made from the executable path, so a probe's path is
 * enough to look them up. A probe prints "running" once its slot is taken and its socket listens,
 * so a test reads that line before it checks either. Other tests call the guard or its listener in
 * the test process itself, where Qt events must be pumped by hand.
 */
#include "window/check_previous.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/executable.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::BackgroundChild;
using testing_support::FileExists;

constexpr int kDeadlineMs = 20000;
constexpr std::chrono::milliseconds kDeadline{kDeadlineMs};

// The section name already starts with a slash, so it is appended as it is: for user 1000,
// /opt/PodManager has the key optPodManager and the file /dev/shm/optPodManager.1000.
std::string ShmFileOf(const std::string& executablePath) {
    return "/dev/shm" + InstanceSectionName(InstanceKeyOf(executablePath));
}

std::string SocketOf(const std::string& executablePath) {
    return InstanceRaiseSocketPath(InstanceKeyOf(executablePath));
}

// An empty optional equals no number, so a comparison such as CountOf(path) == 1 also fails when
// there is no count to read.
std::optional<std::int32_t> CountOf(const std::string& executablePath) {
    return InstanceCountOf(InstanceKeyOf(executablePath));
}

// Client and listener share this thread, so a sleeping wait would stop both; pumping events lets
// them progress. The condition is tested before the clock, so one that already holds returns true
// at once.
bool WaitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kDeadlineMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Lets the event loops of both ends run for `ms`.
void PassEvents(int ms) {
    // There is no early way out here: the full time passes, which gives an unwanted event the
    // chance to show up.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Starts copies of the probe program from folders of a temporary home and reads what they say.
class CheckPreviousTest : public ::testing::Test {
  protected:
    ~CheckPreviousTest() override {
        for (auto& probe : probes_) {
            // A normal end first, so that a failed test leaves nothing in /dev/shm either.
            if (probe->Running() && !StopByClosingInput(*probe)) {
                probe->Kill();
            }
        }
    }

    // A copy of the probe in `folder` below the temporary home; its path is its own guard key.
    std::string CopyProbe(const std::string& folder) {
        std::filesystem::path target = std::filesystem::path(home_.Root()) / folder / "guard_probe";
        std::filesystem::create_directories(target.parent_path());
        // copy_file fails when the target exists, so a test can use each folder name only once. A
        // link would not do instead of a copy, since it would resolve to the same path and share
        // one key.
        std::filesystem::copy_file(GUARD_PROBE_PATH, target);
        // The probe reads its path from /proc/self/exe, which has every link resolved.
        return std::filesystem::canonical(target).string();
    }

    // The returned reference stays valid when later starts grow the vector, because the vector
    // moves only the pointers and not the children.
    BackgroundChild& Start(const std::string& path,
                           const std::vector<std::string>& arguments = {}) {
        probes_.push_back(std::make_unique<BackgroundChild>(
            testing_support::Command{.program = path, .arguments = arguments}));
        BackgroundChild& probe = *probes_.back();
        // The streamed Wait() is evaluated only when the check fails, so it does not hold up a
        // probe that has started.
        EXPECT_TRUE(probe.Started()) << probe.Wait().err;
        return probe;
    }

    // Failure comes back as text, so that a comparison with "running" shows in its message whether
    // the probe stayed silent until the deadline or ended, and with what error output.
    static std::string NextLine(BackgroundChild& probe) {
        if (const std::optional<std::string> line = probe.NextLine(kDeadline)) {
            return *line;
        }
        return probe.Running() ? "<silent>" : "<ended> " + probe.Err();
    }

    // True when the probe ended normally with exit code 0.
    static bool EndsCleanly(BackgroundChild& probe) { return probe.Wait(kDeadline).exitCode == 0; }

    // End of input makes the probe leave its event loop, so the input must be closed before the
    // wait. For a probe that was refused and has already exited, this just collects its exit code
    // 0.
    static bool StopByClosingInput(BackgroundChild& probe) {
        probe.CloseInput();
        return EndsCleanly(probe);
    }

    testing_support::TempHome home_;

  private:
    // Declared after home_ and so destroyed before it: the children go while their folder still
    // exists.
    std::vector<std::unique_ptr<BackgroundChild>> probes_;
};

TEST_F(CheckPreviousTest, SecondStartIsRefusedRaisesTheFirstAndALaterStartRuns) {
    const std::string path = CopyProbe("bin");
    BackgroundChild& first = Start(path);
    ASSERT_EQ(NextLine(first), "running");
    EXPECT_EQ(CountOf(path), 1);

    BackgroundChild& second = Start(path);
    EXPECT_EQ(NextLine(second), "refused");
    EXPECT_TRUE(EndsCleanly(second));
    EXPECT_EQ(NextLine(first), "raise");
    // The refused start must not leave itself counted.
    EXPECT_EQ(CountOf(path), 1);

    ASSERT_TRUE(StopByClosingInput(first));
    EXPECT_FALSE(FileExists(ShmFileOf(path)));
    EXPECT_FALSE(FileExists(SocketOf(path)));

    // With record and socket gone, this start finds nothing of the first one and must get the slot
    // afresh.
    BackgroundChild& third = Start(path);
    EXPECT_EQ(NextLine(third), "running");
    EXPECT_EQ(CountOf(path), 1);
    ASSERT_TRUE(StopByClosingInput(third));
    EXPECT_FALSE(FileExists(ShmFileOf(path)));
}

TEST_F(CheckPreviousTest, SimultaneousStartsLeaveExactlyOneRunning) {
    const std::string path = CopyProbe("bin");
    std::vector<BackgroundChild*> starts;
    // All eight are launched before any output is read, so that their attempts on the slot can
    // overlap.
    for (int i = 0; i < 8; ++i) {
        starts.push_back(&Start(path));
    }
    int running = 0;
    int refused = 0;
    for (BackgroundChild* start : starts) {
        // The first line is enough: the winner prints "running" before it enters its event loop,
        // so the "raise" lines that the refused starts cause come later.
        const std::string line = NextLine(*start);
        running += line == "running";
        refused += line == "refused";
    }
    // Silent or crashed probes add to neither sum, so 1 and 7 together account for all eight
    // starts.
    EXPECT_EQ(running, 1);
    EXPECT_EQ(refused, 7);
    EXPECT_EQ(CountOf(path), 1);
    for (BackgroundChild* start : starts) {
        EXPECT_TRUE(StopByClosingInput(*start));
    }
    EXPECT_FALSE(FileExists(ShmFileOf(path)));
}

TEST_F(CheckPreviousTest, NormalExitGivesTheSlotBackEvenWithoutExplicitFinalization) {
    const std::string path = CopyProbe("bin");
    BackgroundChild& probe = Start(path, {"--leave-finalization-to-exit"});
    ASSERT_EQ(NextLine(probe), "running");
    ASSERT_TRUE(StopByClosingInput(probe));
    // The probe skipped FinalizeInstanceGuard, so the record can only have gone through cleanup at
    // normal process exit.
    EXPECT_FALSE(FileExists(ShmFileOf(path)));
}

TEST_F(CheckPreviousTest, CopiesAtDifferentPathsRunSideBySide) {
    const std::string one = CopyProbe("one");
    const std::string other = CopyProbe("other");
    BackgroundChild& first = Start(one);
    BackgroundChild& second = Start(other);
    EXPECT_EQ(NextLine(first), "running");
    EXPECT_EQ(NextLine(second), "running");
    // The keys end in "oneguard_probe" and "otherguard_probe", so each copy has a record of its
    // own and neither count reaches 2.
    EXPECT_EQ(CountOf(one), 1);
    EXPECT_EQ(CountOf(other), 1);

    EXPECT_TRUE(StopByClosingInput(first));
    EXPECT_TRUE(StopByClosingInput(second));
    EXPECT_FALSE(FileExists(ShmFileOf(one)));
    EXPECT_FALSE(FileExists(ShmFileOf(other)));
}

TEST_F(CheckPreviousTest, KilledInstanceNeitherBlocksAStartNorItsRaiseChannel) {
    const std::string path = CopyProbe("bin");
    BackgroundChild& killed = Start(path);
    ASSERT_EQ(NextLine(killed), "running");
    killed.Kill();
    // The killed process must be gone before the next start, or that start would rightly be
    // refused.
    ASSERT_FALSE(killed.Wait(kDeadline).timedOut);
    // The record and the socket stay behind with a count of 1: the case under test.
    ASSERT_TRUE(FileExists(ShmFileOf(path)));
    ASSERT_TRUE(FileExists(SocketOf(path)));

    BackgroundChild& next = Start(path);
    ASSERT_EQ(NextLine(next), "running");
    // A count of 2 here would mean that the dead instance's slot was still being added.
    EXPECT_EQ(CountOf(path), 1);
    BackgroundChild& refused = Start(path);
    EXPECT_EQ(NextLine(refused), "refused");
    // The raise arrives only if the new instance listens at the path where the dead one left its
    // socket file.
    EXPECT_EQ(NextLine(next), "raise");

    // The probe receives SIGTERM through a descriptor and leaves its event loop, so this end also
    // gives exit code 0 and removes both files.
    next.Terminate();
    EXPECT_TRUE(EndsCleanly(next));
    EXPECT_FALSE(FileExists(ShmFileOf(path)));
    EXPECT_FALSE(FileExists(SocketOf(path)));
}

// This process joins a running probe as a second instance: the count goes up and down, and the
// record stays while the probe holds it.
TEST_F(CheckPreviousTest, FurtherInstanceCountsAndGivesItsSlotBack) {
    const std::string path = CopyProbe("bin");
    BackgroundChild& probe = Start(path);
    ASSERT_EQ(NextLine(probe), "running");
    // From here on the guard in this process works with the probe's key, not its own.
    platform::OverrideExecutablePath(path);

    // The second argument, 2, lets this process in beside the probe; with 1, as the probe itself
    // passes, a second start is refused.
    ASSERT_FALSE(RestoreIfRunning(4242, 2));
    EXPECT_EQ(CountOf(path), 2);
    TInstanceRaiseListener listener;
    EXPECT_FALSE(listener.Listen()) << "the probe listens on the socket already";

    FinalizeInstanceGuard();
    // The repeated call must change nothing: the count goes from 2 to 1 and not on to 0, which
    // would take the probe's slot.
    FinalizeInstanceGuard();
    EXPECT_EQ(CountOf(path), 1);
    EXPECT_TRUE(FileExists(ShmFileOf(path)));

    ASSERT_TRUE(StopByClosingInput(probe));
    EXPECT_FALSE(FileExists(ShmFileOf(path)));
}

TEST_F(CheckPreviousTest, ExistingRecordThatCannotBeOpenedRefusesSilently) {
    // A directory in the record's place cannot be opened, not even by root.
    const std::string shmFile = ShmFileOf(home_.ExecutablePath());
    ASSERT_EQ(mkdir(shmFile.c_str(), 0700), 0);

    EXPECT_TRUE(RestoreIfRunning(1, 1));
    // No slot was taken, so there is none to give back, and the directory must survive until the
    // test removes it.
    FinalizeInstanceGuard();
    EXPECT_TRUE(std::filesystem::is_directory(shmFile));
    EXPECT_EQ(rmdir(shmFile.c_str()), 0);
}

TEST_F(CheckPreviousTest, ListenerAnswersOnlyTheRaiseRequest) {
    TInstanceRaiseListener listener;
    ASSERT_TRUE(listener.Listen()) << listener.ErrorString().toStdString();
    const std::string socketPath = SocketOf(home_.ExecutablePath());
    // The octal mask 077 keeps the group and other bits: 0600 gives 0, while 0644 would give 044.
    EXPECT_EQ(testing_support::FileMode(socketPath) & 077, 0);
    int raises = 0;
    QObject::connect(&listener, &TInstanceRaiseListener::raiseRequested, [&raises] { ++raises; });

    // Only the whole line in exact case counts; the first request merely begins with the word and
    // the second differs in case.
    for (const char* request : {"raise please\n", "RAISE\n", "raise\n"}) {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(socketPath));
        ASSERT_TRUE(WaitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
        client.write(request);
        // The listener hangs up after one line, whatever it was.
        EXPECT_TRUE(WaitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }))
            << request;
    }
    // The client may see the hang-up before the signal has been counted, hence one more wait
    // before the exact check.
    EXPECT_TRUE(WaitUntil([&] { return raises > 0; }));
    EXPECT_EQ(raises, 1);

    // A line may come in pieces; one that never ends is dropped once past its length.
    for (const bool overlong : {false, true}) {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(socketPath));
        ASSERT_TRUE(WaitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
        client.write(overlong ? std::string(65, 'r').c_str() : "rai");
        ASSERT_TRUE(client.waitForBytesWritten(kDeadlineMs));
        // Gives the listener time to read the first piece alone; otherwise both writes could
        // arrive as one.
        PassEvents(50);
        client.write(overlong ? "raise\n" : "se\n");
        EXPECT_TRUE(WaitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }))
            << overlong;
    }
    EXPECT_TRUE(WaitUntil([&] { return raises > 1; }));
    // The split "rai" and "se" bring the count from 1 to 2. The extra time would reveal a third
    // raise, from the "raise" sent after 65 characters without a line end.
    PassEvents(50);
    EXPECT_EQ(raises, 2);

    listener.Close();
    EXPECT_FALSE(FileExists(socketPath));
}

TEST(CheckPreviousNames, KeyDropsSlashesAndNamesArePerUserAndFitTheirLimits) {
    EXPECT_EQ(InstanceKeyOf("/opt/Pod Manager/PodManager"), "optPod ManagerPodManager");
    const std::string user = "." + std::to_string(geteuid());
    EXPECT_EQ(InstanceSectionName("optPodManager"), "/optPodManager" + user);

    // The two keys differ only in their 401st character, so names that were simply cut to length
    // would be equal.
    const std::string longKey(400, 'k');
    const std::string a = InstanceSectionName(longKey + "a");
    const std::string b = InstanceSectionName(longKey + "b");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("/kkkk", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - user.size()), user);
    // The kernel and glibc take the name: create and remove it.
    int fd = shm_open(a.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << a.size() << " " << std::strerror(errno);
    close(fd);
    EXPECT_EQ(shm_unlink(a.c_str()), 0);

    // A Unix socket address on Linux holds 108 bytes for the path, so even a 400-character key
    // must be shortened to fit.
    EXPECT_LT(InstanceRaiseSocketPath(longKey).size(), 100u);
    EXPECT_NE(InstanceRaiseSocketPath(longKey + "a"), InstanceRaiseSocketPath(longKey + "b"));
}

}  // namespace
