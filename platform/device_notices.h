#pragma once

// Device-change notices for the window: every HID interface that arrives or leaves, written as
// the Windows device interface path the window's handler cuts its IDs from, with the Windows
// event code. No event loop of its own: the source shows a descriptor that becomes readable
// when notices are pending, and the front end's loop calls ReadPending then. Nothing blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device_notice_paths.h"

namespace platform {

enum class NoticeSource {
    Simulator,  // the virtual pedometers of the RMDLL_SIMULATOR folder
    Udev,       // libudev's monitor, after udevd has set the node up
    Kernel,     // the kernel's own uevents, where no udevd runs (containers, a bare guest)
};

// "simulator", "udev" or "kernel", for the log.
const char* NoticeSourceName(NoticeSource Source);

// The simulated bus when RMDLL_SIMULATOR is set, as the driver library chooses it; otherwise
// udev when a udevd runs, otherwise the kernel's uevents.
NoticeSource ChooseNoticeSource();

class DeviceNotices {
  public:
    // One HID interface arrived (DBT_DEVICEARRIVAL) or left (DBT_DEVICEREMOVECOMPLETE).
    using Notify = std::function<void(std::uint32_t EventCode, std::string InterfacePath)>;
    // After a successful start: notices may have been lost, or the source stopped.
    using Report = std::function<void(std::string Text)>;

    DeviceNotices(Notify OnDeviceChange, Report OnTrouble);
    ~DeviceNotices();
    DeviceNotices(const DeviceNotices&) = delete;
    DeviceNotices& operator=(const DeviceNotices&) = delete;

    // Starts the chosen source (again: a running one is stopped first). "" when it runs;
    // otherwise the reason it cannot, and then it reports nothing. Devices present at the start
    // give no notice, as on Windows. Neither Start nor Stop may run inside the callbacks: the
    // source is still reading when it calls them.
    std::string Start();
    std::string Start(NoticeSource Source);
    void Stop();

    // The descriptor to wait on for reading while the source runs; -1 when none runs. It
    // changes with every Start.
    int Descriptor() const;

    // Reads what is pending, without blocking, and calls the callbacks for it. False once the
    // source has stopped for good (its trouble told): wait on its descriptor no longer.
    bool ReadPending();

    // The source of the last Start, "" before.
    const std::string& SourceName() const { return sourceName_; }

    class Backend;

  private:
    Notify notify_;
    Report report_;
    std::unique_ptr<Backend> backend_;
    std::string sourceName_;
};

}  // namespace platform
