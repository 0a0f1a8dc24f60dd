// The session's buttons: upload, register, view results. The session runs the sequences; the
// window hands it what was typed and keeps its buttons from a second click meanwhile.

#include <QLineEdit>
#include <QPushButton>

#include "window/main_form.h"

void TMainForm::btnDownloadClick() {
    Session.Upload();
}

void TMainForm::btnRegisterClick() {
    // No second pairing while this request runs its message-loop passes.
    btnRegister->setEnabled(false);
    // A refusal leaves both fields as typed for another try; Ready to upload empties them.
    static_cast<void>(Session.RegisterDevice(txtUserName->text().toStdString(),
                                             txtPassword->text().toStdString()));
    btnRegister->setEnabled(true);
}

void TMainForm::btnLoginClick() {
    Shell.OpenResultsSite();
}
