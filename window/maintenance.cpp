// The Support menu's device commands. They have no failure handling of their own: a failed
// device command reaches the general handler and the session goes on as it was.

#include <algorithm>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/message_box.h"
#include "window/main_form.h"

namespace {

constexpr std::size_t kFlagCount = 14;

// The menu items are enabled only in a session, but a Yes given after an unplug still lands here.
ORVDeviceClass& SessionDevice(const std::unique_ptr<ORVDeviceClass>& device) {
    if (!device) {
        throw EDeviceError("no device object");
    }
    return *device;
}

}  // namespace

void TMainForm::mnuResetDataFlagsClick() {
    using namespace appstrings;
    const auto running = SequenceRuns();
    const platform::MessageResult answer =
        platform::ShowMessageBox({Text(SMsgConfirmResetFlags), Text(SAppTitle),
                                  platform::MessageButtons::YesNo, platform::MessageIcon::None});
    if (answer != platform::MessageResult::Yes) {
        return;
    }
    ORVDeviceClass& device = SessionDevice(ORVDevice);
    device.UnSetAllFlagStatus();
    const TBuff flags = device.ReadFlagStatus();
    const auto cleared = std::count(flags.begin(), flags.end(), std::uint8_t{0});
    // A device whose flags cannot be cleared (a KT410) gets no confirmation.
    if (static_cast<std::size_t>(cleared) == kFlagCount) {
        platform::ShowOkBox(Text(SMsgFlagsReset), Text(SAppTitle));
    } else {
        WriteLog("mnuResetDataFlagsClick - " + std::to_string(kFlagCount - cleared) +
                     " flags still set after the reset",
                 TLogLevel::INFO);
    }
}

void TMainForm::mnuSerialNumberClick() {
    using namespace appstrings;
    const auto running = SequenceRuns();
    platform::ShowOkBox(
        Text(SMsgSerialNumberLabel) + " " + SessionDevice(ORVDevice).SerialNumberText(),
        Text(SAppTitle));
}
