// The account panel's register button and the view-results button.

#include <QLineEdit>
#include <QPushButton>
#include <charconv>
#include <exception>
#include <string>

#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "service/service_error.h"
#include "shell/appstrings.h"
#include "shell/logfile.h"
#include "shell/main_form.h"

namespace {

// Blanks and control characters cut from both ends, as a typed field may carry them.
std::string Trimmed(const QString& text) {
    const std::string value = text.toStdString();
    const auto kept = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    std::size_t first = 0, last = value.size();
    while (first < last && !kept(value[first]))
        ++first;
    while (last > first && !kept(value[last - 1]))
        --last;
    return value.substr(first, last - first);
}

// The error number a failure carries. A message that is no number comes from the device layer
// (the serial read of an RM270), so the user is asked to plug the device in again, as after the
// plug-in's failures.
int ErrorNumberOf(const std::string& message) {
    constexpr int kDeviceFailure = 5003;
    int number = 0;
    const char* end = message.data() + message.size();
    const auto [ptr, ec] = std::from_chars(message.data(), end, number);
    return ec == std::errc() && ptr == end && !message.empty() ? number : kDeviceFailure;
}

}  // namespace

void TMainForm::btnRegisterClick() {
    const auto running = SequenceRuns();
    // No second pairing while this request runs its message-loop passes.
    btnRegister->setEnabled(false);
    const std::string password = Trimmed(txtPassword->text());
    const std::string userName = Trimmed(txtUserName->text());
    try {
        if (ServiceClient.PairDevice(userName, password)) {
            pnlConnecting->hide();
            pnlPairing->hide();
            btnRegister->hide();
            btnDownload->show();
            pnlReadyForDownload->show();
            txtUserName->clear();
            txtPassword->clear();
            ShowReadyToUpload();
        } else {
            using namespace appstrings;
            // The answer is always OK: the box has no other button.
            static_cast<void>(platform::ShowMessageBox({Text(SMsgPairingError), Text(SAppTitle),
                                                        platform::MessageButtons::Ok,
                                                        platform::MessageIcon::Warning}));
        }
    } catch (const std::exception& e) {
        const std::string cause = [&e]() -> std::string {
            if (const auto* device = dynamic_cast<const EDeviceError*>(&e))
                return device->Cause();
            if (const auto* service = dynamic_cast<const EServiceError*>(&e))
                return service->Cause();
            return {};
        }();
        WriteLog("btnRegisterClick - pairing failed: " + std::string(e.what()) +
                     (cause.empty() ? "" : ": " + cause),
                 TLogLevel::ERROR);
        ShowErrorDialog(ErrorNumberOf(e.what()));
    }
    btnRegister->setEnabled(true);
}

void TMainForm::btnLoginClick() {
    // Exactly as configured; whether a browser opened is not known here.
    platform::OpenUrl(SITEURL);
}
