// The device notices as the window gets them: the simulator folder's watch end to end with the
// real podsim, and the system's sources started where this machine has them.

#include "platform/device_notices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace platform {
// Has to be visible before the comparisons below, so that a failed one prints a notice as its code
// and path.
void PrintTo(const DeviceNotice& notice, std::ostream* out);  // in device_notice_paths_test.cpp
}  // namespace platform

namespace {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;
using platform::DeviceNotice;
using platform::DeviceNotices;
using platform::NoticeSource;
using testing_support::TempFolder;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
  public:
    // The old value is copied into a string, because the pointer from getenv may no longer hold
    // after setenv. A null value removes the variable for the time of the scope.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // A variable that was unset before is unset again, not left as an empty string. Nested scopes
    // on the same name work because the inner one is destroyed first and restores the outer one's
    // value.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Spells the expected path out by hand, without the platform's own rendering, so a mistake there
// cannot hide in both sides of a comparison.
std::string Path(const char* ids, const std::string& instance) {
    return std::string(R"(\\?\hid#)") + ids + "#" + instance +
           "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

class SimulatorNotices : public testing::Test {
  protected:
    // Connected before any test calls Start, so that notices and troubles are recorded from the
    // first one on, in the order they come.
    SimulatorNotices() {
        QObject::connect(&notices_, &DeviceNotices::DeviceChange,
                         [this](std::uint32_t code, std::string path) {
                             got_.push_back({code, std::move(path)});
                         });
        QObject::connect(&notices_, &DeviceNotices::Trouble,
                         [this](std::string text) { trouble_.push_back(std::move(text)); });
    }

    // Puts the folder option in front of the given arguments and expects exit code 0. The
    // assertion leaves only this helper, so after a failure the test itself goes on.
    void Podsim(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--dir", folder_.Root()});
        const auto outcome =
            testing_support::RunChild({.program = PODSIM_PROGRAM, .arguments = arguments});
        ASSERT_EQ(outcome.exitCode, 0) << testing_support::Joined(arguments) << ": " << outcome.err;
    }

    // The notices until there are `count` of them; the event loop runs meanwhile, as the
    // window's does. The limit only keeps a missing notice from hanging the run.
    const std::vector<DeviceNotice>& WaitFor(std::size_t count) {
        // Returns as soon as enough notices are there and does not wait for surplus ones. A
        // surplus notice shows up in a later comparison, because the tests always compare the
        // whole list.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got_.size() < count && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return got_;
    }

    TempFolder folder_;
    // Declared after folder_, whose path it needs, and before notices_, so the variable is set
    // before the notices are built and is restored only after they are gone.
    ScopedEnvironment simulator_{"RMDLL_SIMULATOR", folder_.Root().c_str()};
    DeviceNotices notices_;
    std::vector<DeviceNotice> got_;
    std::vector<std::string> trouble_;
};

TEST_F(SimulatorNotices, PlugAndUnplugGiveOneNoticePerInterfaceInOrder) {
    // Plugged before the start: no arrival, but its removal is heard.
    Podsim({"plug", "early", "--model", "KT410"});
    ASSERT_EQ(platform::ChooseNoticeSource(), NoticeSource::Simulator);
    // An empty string means the start succeeded; otherwise it holds the error text.
    ASSERT_EQ(notices_.Start(), "");
    EXPECT_EQ(notices_.SourceName(), "simulator");

    const std::string rm270Data = Path("VID_0FDE&PID_010D&MI_00", "pod1");
    const std::string rm270Command = Path("VID_0FDE&PID_010D&MI_01", "pod1");
    const std::string kt410Data = Path("VID_0FDE&PID_0106&MI_00", "pod2");
    const std::string kt410Command = Path("VID_0FDE&PID_0106&MI_01", "pod2");
    std::vector<DeviceNotice> expected{
        {DBT_DEVICEARRIVAL, rm270Data},
        {DBT_DEVICEARRIVAL, rm270Command},
    };
    Podsim({"plug", "pod1", "--model", "RM270"});
    EXPECT_EQ(WaitFor(2), expected);

    // A change of a plugged device, and files that are no device, give nothing: the next
    // notices are the second plug's.
    Podsim({"set", "pod1", "seed=7", "busy=2"});
    // Four files that must not count as devices: a wrong ending, a half-written temporary file, a
    // .dev file with cut-off content, and one with a space in its name. None may raise Trouble
    // either, as the last check shows.
    testing_support::WriteFile(folder_.Root() + "/notes.txt", "not a device\n");
    testing_support::WriteFile(folder_.Root() + "/half.dev.tmp", "{\"model\":");
    testing_support::WriteFile(folder_.Root() + "/broken.dev", "{\"model\":");
    testing_support::WriteFile(folder_.Root() + "/bad name.dev", "{}");
    Podsim({"plug", "pod2", "--model", "KT410"});
    expected.push_back({DBT_DEVICEARRIVAL, kt410Data});
    expected.push_back({DBT_DEVICEARRIVAL, kt410Command});
    // The list holds the two arrivals from before and the two of pod2. Anything given for the set
    // command or the stray files would stand between them and break the equality.
    EXPECT_EQ(WaitFor(4), expected);

    Podsim({"unplug", "pod1"});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, rm270Data});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, rm270Command});
    EXPECT_EQ(WaitFor(6), expected);

    // The bus loses the command collection, then the whole device file.
    Podsim({"set", "pod2", "command_interface=0"});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, kt410Command});
    EXPECT_EQ(WaitFor(7), expected);
    // Deleted directly, without podsim. Only the data path is still known at this point, so one
    // removal follows and not two.
    std::filesystem::remove(folder_.Path() / "pod2.dev");
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, kt410Data});
    EXPECT_EQ(WaitFor(8), expected);

    // No arrival was given for this device, so its removal shows that Start took note of what was
    // already plugged in.
    Podsim({"unplug", "early"});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, Path("VID_0FDE&PID_0106&MI_00", "early")});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, Path("VID_0FDE&PID_0106&MI_01", "early")});
    // Plugged again: the same paths arrive anew.
    Podsim({"plug", "pod1", "--model", "RM270"});
    expected.push_back({DBT_DEVICEARRIVAL, rm270Data});
    expected.push_back({DBT_DEVICEARRIVAL, rm270Command});
    // Eight notices from before, two for early and two for the new plug make twelve.
    EXPECT_EQ(WaitFor(12), expected);
    EXPECT_EQ(trouble_, std::vector<std::string>{});
}

TEST_F(SimulatorNotices, ADamagedDeviceFileKeepsItsDeviceUntilItReadsAgain) {
    Podsim({"plug", "pod", "--model", "RM270"});
    ASSERT_EQ(notices_.Start(), "");
    const std::string device = folder_.Root() + "/pod.dev";
    // The intact text is kept so that the same device can be put back later.
    const std::string sound = testing_support::ReadFile(device);
    testing_support::WriteFile(device, "{\"model\":");
    // The second device serves as a marker: its arrivals show that the watch is still running
    // after the damage, and a removal of pod given before them would appear in the list.
    Podsim({"plug", "other", "--model", "KT410"});
    std::vector<DeviceNotice> expected{
        {DBT_DEVICEARRIVAL, Path("VID_0FDE&PID_0106&MI_00", "other")},
        {DBT_DEVICEARRIVAL, Path("VID_0FDE&PID_0106&MI_01", "other")},
    };
    EXPECT_EQ(WaitFor(2), expected);
    // Still known: its unplug, once it reads again, is heard.
    testing_support::WriteFile(device, sound);
    Podsim({"unplug", "pod"});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, Path("VID_0FDE&PID_010D&MI_00", "pod")});
    expected.push_back({DBT_DEVICEREMOVECOMPLETE, Path("VID_0FDE&PID_010D&MI_01", "pod")});
    EXPECT_EQ(WaitFor(4), expected);
}

TEST_F(SimulatorNotices, AFolderThatCannotBeWatchedIsSaidAtTheStart) {
    // Covers the fixture's value with a folder that was never created. The error has to name that
    // folder, so the user can see which path is wrong.
    ScopedEnvironment missing("RMDLL_SIMULATOR", (folder_.Root() + "/missing").c_str());
    const std::string error = notices_.Start();
    EXPECT_NE(error.find(folder_.Root() + "/missing"), std::string::npos) << error;
    // The name tells which source was tried, even though its start failed.
    EXPECT_EQ(notices_.SourceName(), "simulator");

    ScopedEnvironment unset("RMDLL_SIMULATOR", nullptr);
    // The source is named outright, because with the variable unset the choice would fall on one
    // of the system's sources. The error then names the variable, as there is no folder to name.
    EXPECT_NE(notices_.Start(NoticeSource::Simulator).find("RMDLL_SIMULATOR"), std::string::npos);
}

TEST_F(SimulatorNotices, AVanishedFolderIsTroubleOnce) {
    // A folder inside the temporary one, so the test can delete what is watched and leave the
    // fixture's own folder for its cleanup.
    const std::string folder = folder_.Root() + "/pods";
    std::filesystem::create_directory(folder);
    ScopedEnvironment inner("RMDLL_SIMULATOR", folder.c_str());
    ASSERT_EQ(notices_.Start(), "");
    std::filesystem::remove_all(folder);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // WaitFor counts notices, and none is due here, so this loop waits for the trouble text under
    // the same 30-second limit.
    while (trouble_.empty() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(trouble_.size(), 1u);
    EXPECT_NE(trouble_[0].find(folder), std::string::npos) << trouble_[0];
    EXPECT_TRUE(got_.empty());
}

// The system's own sources: they start here without a device to show.
TEST(SystemNotices, TheKernelSourceListensWithoutPrivileges) {
    DeviceNotices notices;
    EXPECT_EQ(notices.Start(NoticeSource::Kernel), "");
    EXPECT_EQ(notices.SourceName(), "kernel");
}

TEST(SystemNotices, UdevIsChosenWhereAUdevdRuns) {
    // A simulator folder set outside the test would win the choice, so the variable is taken away
    // first.
    ScopedEnvironment unset("RMDLL_SIMULATOR", nullptr);
    // Without the control file the fallback to the kernel source is still checked before the test
    // is marked as skipped. GTEST_SKIP returns, so the udev part below runs only where the file
    // exists.
    if (!std::filesystem::exists("/run/udev/control")) {
        EXPECT_EQ(platform::ChooseNoticeSource(), NoticeSource::Kernel);
        GTEST_SKIP() << "no udevd runs here (/run/udev/control is missing); hidraw_vm runs one";
    }
    EXPECT_EQ(platform::ChooseNoticeSource(), NoticeSource::Udev);
    DeviceNotices notices;
    EXPECT_EQ(notices.Start(), "");
    EXPECT_EQ(notices.SourceName(), "udev");
}

}  // namespace
