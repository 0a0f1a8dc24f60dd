// Runs inside the qemu guest, where init has started udevd: the window's device notices choose
// libudev's monitor and render a uhid KT410's arrival and removal, as udevd passes them on, as
// the interface paths the window cuts its IDs from.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_notices.h"
#include "tests/hidraw-vm/vm_guest_checks.h"

namespace {

using Notice = std::pair<std::uint32_t, std::string>;

// Runs the event loop until `notices` holds `count`, or 20 s have passed.
void WaitForNotices(const std::vector<Notice>& notices, std::size_t count) {
    QTimer wake;  // so that the wait below returns to look at the clock
    wake.start(100);
    QElapsedTimer waited;
    waited.start();
    while (notices.size() < count && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::vector<std::string> PathsOf(const std::vector<Notice>& notices, std::size_t from,
                                 std::uint32_t code) {
    std::vector<std::string> paths;
    for (std::size_t i = from; i < notices.size(); ++i) {
        CHECK(notices[i].first == code);
        paths.push_back(notices[i].second);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vm_udev_notices_test PATH_OF_PODSIM\n");
        return 2;
    }
    ::unsetenv("RMDLL_SIMULATOR");
    QCoreApplication app(argc, argv);
    std::printf("== udev device notices\n");

    CHECK(platform::ChooseNoticeSource() == platform::NoticeSource::Udev);
    platform::DeviceNotices source;
    std::vector<Notice> notices;
    int troubles = 0;
    QObject::connect(&source, &platform::DeviceNotices::DeviceChange,
                     [&](std::uint32_t code, std::string path) {
                         std::printf("notice %04x %s\n", code, path.c_str());
                         notices.emplace_back(code, std::move(path));
                     });
    QObject::connect(&source, &platform::DeviceNotices::Trouble, [&](std::string text) {
        std::printf("trouble: %s\n", text.c_str());
        ++troubles;
    });
    const std::string problem = source.Start();
    CHECK(problem.empty());
    if (!problem.empty())
        std::printf("%s\n", problem.c_str());
    CHECK(source.SourceName() == "udev");

    // One arrival for each of the KT410's two HID devices, after udevd has seen to them.
    vm_guest::Pedometer kt410 = vm_guest::StartPedometer(argv[1], {"udev", "--model", "KT410"});
    CHECK(kt410 != nullptr);
    if (!kt410)
        return vm_guest::Finish();
    WaitForNotices(notices, 2);
    CHECK(notices.size() == 2);
    const std::vector<std::string> arrivals = PathsOf(notices, 0, platform::DBT_DEVICEARRIVAL);
    for (const std::string& path : arrivals) {
        // uhid devices hang below no USB interface: no MI part.
        CHECK(path.rfind(R"(\\?\hid#VID_0FDE&PID_0106#0003:0FDE:0106.)", 0) == 0);
    }
    CHECK(arrivals.size() == 2 && arrivals[0] != arrivals[1]);

    // The removals name the same paths, though sysfs has gone by then.
    CHECK(kt410->Stop().exitCode == 0);
    WaitForNotices(notices, 4);
    CHECK(notices.size() == 4);
    CHECK(PathsOf(notices, std::min<std::size_t>(notices.size(), 2),
                  platform::DBT_DEVICEREMOVECOMPLETE) == arrivals);
    CHECK(troubles == 0);
    source.Stop();
    return vm_guest::Finish();
}
