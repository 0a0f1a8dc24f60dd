#include "platform/device_notices.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/device_notices_backend.h"

namespace platform {

const char* NoticeSourceName(NoticeSource Source) {
    switch (Source) {
        case NoticeSource::Simulator:
            return "simulator";
        case NoticeSource::Udev:
            return "udev";
        case NoticeSource::Kernel:
            return "kernel";
    }
    return "";
}

namespace {
SimulatorNoticesStart simulatorNotices = nullptr;
}  // namespace

SimulatorNoticesStart InstallSimulatorNotices(SimulatorNoticesStart start) {
    return std::exchange(simulatorNotices, start);
}

NoticeSource ChooseNoticeSource() {
    const char* simulator = std::getenv("RMDLL_SIMULATOR");
    if (simulator != nullptr && *simulator != '\0')
        return NoticeSource::Simulator;
    // udevd's control socket: there only while a udevd runs, and what systemd's own tools test.
    std::error_code ec;
    if (std::filesystem::exists("/run/udev/control", ec))
        return NoticeSource::Udev;
    return NoticeSource::Kernel;
}

DeviceNotices::DeviceNotices(QObject* parent) : QObject(parent) {}

DeviceNotices::~DeviceNotices() = default;

std::string DeviceNotices::Start() {
    return Start(ChooseNoticeSource());
}

std::string DeviceNotices::Start(NoticeSource Source) {
    Stop();
    sourceName_ = NoticeSourceName(Source);
    auto notify = [this](std::uint32_t code, std::string path) {
        emit DeviceChange(code, std::move(path));
    };
    auto report = [this](std::string text) { emit Trouble(std::move(text)); };
    std::string error;
    switch (Source) {
        case NoticeSource::Simulator: {
            const char* folder = std::getenv("RMDLL_SIMULATOR");
            if (folder == nullptr || *folder == '\0')
                return "no simulator folder: RMDLL_SIMULATOR is not set";
            if (simulatorNotices == nullptr)
                return "no simulator notices in this program";
            backend_ = simulatorNotices(folder, notify, report, error);
            break;
        }
        case NoticeSource::Udev:
            backend_ = StartUdevNotices(notify, report, error);
            break;
        case NoticeSource::Kernel:
            backend_ = StartKernelNotices("/sys", notify, report, error);
            break;
    }
    return backend_ ? std::string() : error;
}

void DeviceNotices::Stop() {
    backend_.reset();
}

}  // namespace platform
