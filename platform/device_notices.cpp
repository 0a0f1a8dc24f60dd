/*
 * Picks one source of device notices, starts it and passes the descriptor and the reads on to it.
 * Start first drops the running backend, then asks the chosen source for a new one; a null backend
 * means that nothing runs, and the other methods answer for that state themselves. The simulator's
 * start function is a process-wide pointer that has to be installed before that source can start.
 */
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
    // Reached for a value outside the enumeration.
    return "";
}

namespace {
SimulatorNoticesStart simulatorNotices = nullptr;
}  // namespace

SimulatorNoticesStart InstallSimulatorNotices(SimulatorNoticesStart start) {
    // Handing back the previous function lets a caller restore it later; nullptr takes the
    // simulator out again.
    return std::exchange(simulatorNotices, start);
}

NoticeSource ChooseNoticeSource() {
    const char* simulator = std::getenv("RMDLL_SIMULATOR");
    if (simulator != nullptr && *simulator != '\0')
        return NoticeSource::Simulator;
    // udevd's control socket: there only while a udevd runs, and what systemd's own tools test.
    std::error_code ec;
    // The error_code overload does not throw on a failed check; it gives false, and the choice
    // falls to the kernel.
    if (std::filesystem::exists("/run/udev/control", ec))
        return NoticeSource::Udev;
    return NoticeSource::Kernel;
}

DeviceNotices::DeviceNotices(Notify OnDeviceChange, Report OnTrouble)
    : notify_(std::move(OnDeviceChange)), report_(std::move(OnTrouble)) {}

// Defined here, where Backend is a complete type, since the unique_ptr must be able to delete it.
DeviceNotices::~DeviceNotices() = default;

std::string DeviceNotices::Start() {
    return Start(ChooseNoticeSource());
}

std::string DeviceNotices::Start(NoticeSource Source) {
    Stop();
    // Set before the attempt, so SourceName also names a source that failed to start.
    sourceName_ = NoticeSourceName(Source);
    std::string error;
    switch (Source) {
        case NoticeSource::Simulator: {
            // Read again because a caller can ask for this source directly, without
            // ChooseNoticeSource.
            const char* folder = std::getenv("RMDLL_SIMULATOR");
            if (folder == nullptr || *folder == '\0')
                return "no simulator folder: RMDLL_SIMULATOR is not set";
            if (simulatorNotices == nullptr)
                return "no simulator notices in this program";
            // The callbacks are passed as copies, so the members remain usable for another Start.
            backend_ = simulatorNotices(folder, notify_, report_, error);
            break;
        }
        case NoticeSource::Udev:
            backend_ = StartUdevNotices(notify_, report_, error);
            break;
        case NoticeSource::Kernel:
            backend_ = StartKernelNotices("/sys", notify_, report_, error);
            break;
    }
    return backend_ ? std::string() : error;
}

void DeviceNotices::Stop() {
    backend_.reset();
}

int DeviceNotices::Descriptor() const {
    return backend_ ? backend_->Descriptor() : -1;
}

bool DeviceNotices::ReadPending() {
    return backend_ && backend_->ReadPending();
}

}  // namespace platform
