// The account panel's register button and the view-results button.

#include <QLineEdit>
#include <QPushButton>
#include <exception>
#include <string>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "core/pod_failure.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "session/credentials.h"
#include "window/main_form.h"

void TMainForm::btnRegisterClick() {
    const auto running = SequenceRuns();
    // No second pairing while this request runs its message-loop passes.
    btnRegister->setEnabled(false);
    const std::string password = workflow::TrimmedCredential(txtPassword->text().toStdString());
    const std::string userName = workflow::TrimmedCredential(txtUserName->text().toStdString());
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
            platform::ShowOkBox(Text(SMsgPairingError), Text(SAppTitle),
                                platform::MessageIcon::Warning);
        }
    } catch (const std::exception& e) {
        WriteLog("btnRegisterClick - pairing failed: " + DescribedFailure(e), TLogLevel::ERROR);
        ShowErrorDialog(ShownErrorNumber(e));
    }
    btnRegister->setEnabled(true);
}

void TMainForm::btnLoginClick() {
    // Exactly as configured; whether a browser opened is not known here.
    platform::OpenUrl(SITEURL);
}
