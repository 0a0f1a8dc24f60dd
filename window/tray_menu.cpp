// The tray menu's shell commands, the session's commands from the menu and the first-run
// balloon.
//
// A left click or a double click on the tray icon does nothing: only the platform's right
// click opens the menu. When the notification area restarts, Qt's tray icon registers itself
// again with the icon and tool tip it holds, which are always the current image and hint.
// Desktops without a notification area: window/no_tray.cpp.

#include <QAction>

#include "window/application.h"
#include "window/main_form.h"

void TMainForm::ConnectCommand(QAction* Item, std::function<void(TMainForm&)> Command) {
    connect(Item, &QAction::triggered, this, [this, Command = std::move(Command)] {
        try {
            Command(*this);
        } catch (...) {
            ShowException(std::current_exception());
        }
    });
}

void TMainForm::ContactUs1Click() {
    Shell.OpenContactPage();
}

void TMainForm::ConnectionTest1Click() {
    Session.ConnectionTest();
}

void TMainForm::mnuResetDataFlagsClick() {
    Session.ResetDataFlags();
}

void TMainForm::mnuSerialNumberClick() {
    Session.ShowSerialNumber();
}

void TMainForm::ShowPodManagerFolder1Click() {
    TProgramShell::OpenProgramFolder();
}

void TMainForm::OpenLogDirectory1Click() {
    TProgramShell::OpenLogFolder();
}

void TMainForm::dbglvlClick(int Level) {
    Shell.SetDebugLevel(Level, [this](int Checked) { CheckDebugLevelItem(Checked); });
}

void TMainForm::About1Click() {
    Shell.ShowAbout();
}

void TMainForm::lblForgotPasswordLinkClick(const QString& Link) {
    platform::OpenUrl(Link.toStdString());
}

void TMainForm::ShowWelcomeMessage() {
    Shell.ShowWelcomeMessage();
}

void TMainForm::ShowTrayBalloon(const std::string& Title, const std::string& Text) {
    TProgramShell::ShowTrayBalloon(Title, Text);
}
