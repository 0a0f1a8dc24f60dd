#pragma once

// Device-change notices for the window: every HID interface that arrives or leaves, written as
// the Windows device interface path the window's handler cuts its IDs from, with the Windows
// event code. Built on Qt Core's event loop only (socket notifiers, a folder watch): nothing
// blocks the thread that runs it.

#include <QObject>
#include <cstdint>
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

class DeviceNotices : public QObject {
    Q_OBJECT

  public:
    explicit DeviceNotices(QObject* parent = nullptr);
    ~DeviceNotices() override;

    // Starts the chosen source (again: a running one is stopped first). "" when it runs;
    // otherwise the reason it cannot, and then it reports nothing. Devices present at the start
    // give no notice, as on Windows. Neither Start nor Stop may run inside a slot of the
    // signals below: the source is still reading when it emits.
    std::string Start();
    std::string Start(NoticeSource Source);
    void Stop();

    // The source of the last Start, "" before.
    const std::string& SourceName() const { return sourceName_; }

    class Backend;

  signals:
    // One HID interface arrived (DBT_DEVICEARRIVAL) or left (DBT_DEVICEREMOVECOMPLETE).
    void DeviceChange(std::uint32_t EventCode, std::string InterfacePath);
    // After a successful start: notices may have been lost, or the source stopped.
    void Trouble(std::string Text);

  private:
    std::unique_ptr<Backend> backend_;
    std::string sourceName_;
};

}  // namespace platform
