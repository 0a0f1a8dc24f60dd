// The tray menu's shell commands, the session's commands from the menu and the first-run
// balloon.
//
// A left click or a double click on the tray icon does nothing: only the platform's right
// click opens the menu. When the notification area restarts, Qt's tray icon registers itself
// again with the icon and tool tip it holds, which are always the current image and hint.
// Desktops without a notification area: window/no_tray.cpp.

#include <QAction>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "core/system_description.h"
#include "platform/executable.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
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
    platform::OpenUrl(ContactUsURL);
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
    platform::OpenFolder(platform::ExecutableFolder());
}

void TMainForm::OpenLogDirectory1Click() {
    platform::OpenFolder(TLogFile::LocalAppDataPath());
}

void TMainForm::dbglvlClick(int Level) {
    try {
        WriteIniInteger(FIniPlaces, ini::kProgramSettings, ini::kDebugLevel, Level, ilUserFolder);
    } catch (...) {
        // The menu has checked the clicked item already; put the check back on the level in use.
        CheckDebugLevelItem(DBG_LVL);
        throw;
    }
    CheckDebugLevelItem(Level);
    DBG_LVL = Level;
}

void TMainForm::About1Click() {
    using namespace appstrings;
    const std::string text = Text(SMsgAboutHeading) + TLogFile::GetVersion(true) + "\n\n" +
                             DescribeRunningSystem() + "\n\n" + GetEffectiveConfiguration(*this);
    platform::ShowOkBox(text, Text(SAppTitle));
}

void TMainForm::lblForgotPasswordLinkClick(const QString& Link) {
    platform::OpenUrl(Link.toStdString());
}

void TMainForm::ShowWelcomeMessage() {
    if (!WelomeMsgFlag) {
        return;
    }
    // Written before the balloon, so that a failed write shows no balloon that would come back.
    WriteIniBool(FIniPlaces, ini::kProgramSettings, ini::kWelcomeMessage, false, ilUserFolder);
    ShowTrayBalloon(appstrings::Text(appstrings::SMsgConnectDevice),
                    appstrings::Text(appstrings::SMsgWelcomeText));
}

void TMainForm::ShowTrayBalloon(const std::string& Title, const std::string& Text) {
    // A balloon leaves no trace on screen once gone; the log tells what the user was shown.
    WriteLog("ShowTrayBalloon - " + Title + ": " + Text, TLogLevel::DEBUG);
    platform::ShowBalloon(Title, Text);
}
