#include "window/desktop/qt_device_notices.h"

#include <QSocketNotifier>

namespace platform {

QtDeviceNotices::QtDeviceNotices(QObject* parent)
    : QObject(parent),
      notices_([this](std::uint32_t code,
                      std::string path) { emit DeviceChange(code, std::move(path)); },
               [this](std::string text) { emit Trouble(std::move(text)); }) {}

QtDeviceNotices::~QtDeviceNotices() {
    Stop();
}

std::string QtDeviceNotices::Start() {
    Stop();
    return Listen(notices_.Start());
}

std::string QtDeviceNotices::Start(NoticeSource Source) {
    Stop();
    return Listen(notices_.Start(Source));
}

// The notifier goes before the source, whose descriptor it watches.
void QtDeviceNotices::Stop() {
    notifier_.reset();
    notices_.Stop();
}

std::string QtDeviceNotices::Listen(std::string problem) {
    if (!problem.empty())
        return problem;
    notifier_ = std::make_unique<QSocketNotifier>(notices_.Descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        // A source that stopped has closed or given up its descriptor: no more waiting on it.
        if (!notices_.ReadPending())
            notifier_->setEnabled(false);
    });
    return {};
}

}  // namespace platform
