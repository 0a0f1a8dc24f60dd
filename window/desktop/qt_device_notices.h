#pragma once

// The device notices in the window's event loop: a socket notifier on the source's descriptor
// reads them as they come, and they arrive as signals.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_notices.h"

class QSocketNotifier;

namespace platform {

class QtDeviceNotices : public QObject {
    Q_OBJECT

  public:
    explicit QtDeviceNotices(QObject* parent = nullptr);
    ~QtDeviceNotices() override;

    // As DeviceNotices::Start and Stop; neither may run inside a slot of the signals below.
    std::string Start();
    std::string Start(NoticeSource Source);
    void Stop();

    const std::string& SourceName() const { return notices_.SourceName(); }

  signals:
    void DeviceChange(std::uint32_t EventCode, std::string InterfacePath);
    void Trouble(std::string Text);

  private:
    std::string Listen(std::string problem);

    DeviceNotices notices_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
