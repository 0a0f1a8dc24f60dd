// The Support menu's device commands. They have no failure handling of their own: a failed
// device command reaches the general handler and the session goes on as it was.

#include <algorithm>

#include "platform/message_box.h"
#include "shell/appstrings.h"
#include "shell/logfile.h"
#include "shell/main_form.h"

namespace {

constexpr std::size_t kFlagCount = 14;

void ShowOkBox(const std::string& text) {
    // OK is the only answer the box has.
    static_cast<void>(
        platform::ShowMessageBox({text, appstrings::Text(appstrings::SAppTitle),
                                  platform::MessageButtons::Ok, platform::MessageIcon::None}));
}

// The menu items are enabled only in a session, but a Yes given after an unplug still lands here.
ORVDeviceClass& SessionDevice(const std::unique_ptr<ORVDeviceClass>& device) {
    if (!device) {
        throw EDeviceError(kDeviceCommandFailed, "no device object");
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
        ShowOkBox(Text(SMsgFlagsReset));
    } else {
        WriteLog("mnuResetDataFlagsClick - " + std::to_string(kFlagCount - cleared) +
                     " flags still set after the reset",
                 TLogLevel::INFO);
    }
}

void TMainForm::mnuSerialNumberClick() {
    using namespace appstrings;
    const auto running = SequenceRuns();
    ShowOkBox(Text(SMsgSerialNumberLabel) + " " + SessionDevice(ORVDevice).SerialNumberText());
}
