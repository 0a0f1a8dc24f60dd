/*
 * Carries out the tray program's start, menu and message actions on top of the platform calls, the
 * global log and the INI files. StartLog works before any settings exist; LoadConfiguration then
 * fixes the INI places that SetDebugLevel and ShowWelcomeMessage write to, and fills the front
 * end's settings, which the links and the about box read at each call. Text shown to the user is
 * built by separate functions that open no box themselves.
 */
#include "session/program_shell.h"

#include <cctype>
#include <stdexcept>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "core/system_description.h"
#include "platform/executable.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"

using appstrings::Text;

void TProgramShell::StartLog() {
    DBG_LVL = static_cast<int>(TLogLevel::INFO);
    delete LogFile;
    // Cleared before the new log is built: if that construction throws, LogFile is null and not a
    // pointer to the deleted object, so a later CloseLog deletes nothing twice.
    LogFile = nullptr;
    LogFile = new TLogFile(platform::ChangeFileExtension(platform::ExecutableFileName(), ".log"));
    LogFile->Write(Text(appstrings::SAppTitle) + " Started - Ver: " + TLogFile::GetVersion(true),
                   TLogLevel::INFO);
}

void TProgramShell::LoadConfiguration() {
    // The places must be set before the load reads through them, and the later writes go to the
    // same files.
    FIniPlaces = IniPlacesFor(platform::ExecutablePath());
    static_cast<void>(::LoadConfiguration(FIniPlaces, FSettings));
}

void TProgramShell::CloseLog() {
    delete LogFile;
    LogFile = nullptr;
}

std::string TProgramShell::TrayHint() {
    return Text(appstrings::SAppTitle) + " - " + TLogFile::GetVersion(true);
}

std::string TProgramShell::ProductNotice() {
    return Text(appstrings::SMsgProductNotice) + TLogFile::GetVersion(true);
}

void TProgramShell::SetDebugLevel(int Level, const std::function<void(int)>& CheckItem) {
    try {
        WriteIniInteger(FIniPlaces, ini::kProgramSettings, ini::kDebugLevel, Level, ilUserFolder);
    } catch (...) {
        CheckItem(DBG_LVL);
        throw;
    }
    CheckItem(Level);
    DBG_LVL = Level;
}

void TProgramShell::ShowWelcomeMessage() {
    if (!FSettings.WelomeMsgFlag) {
        return;
    }
    // Only the file changes here; the flag in FSettings keeps its loaded value for the rest of the
    // run.
    WriteIniBool(FIniPlaces, ini::kProgramSettings, ini::kWelcomeMessage, false, ilUserFolder);
    ShowTrayBalloon(Text(appstrings::SMsgConnectDevice), Text(appstrings::SMsgWelcomeText));
}

// Inside this function the parameter Text hides appstrings::Text, so a text constant has to be
// looked up by the caller.
void TProgramShell::ShowTrayBalloon(const std::string& Title, const std::string& Text) {
    WriteLog("ShowTrayBalloon - " + Title + ": " + Text, TLogLevel::DEBUG);
    platform::ShowBalloon(Title, Text);
}

std::string TProgramShell::AboutText(const std::string& SystemDescription,
                                     const TSettings& Settings) {
    return Text(appstrings::SMsgAboutHeading) + TLogFile::GetVersion(true) + "\n\n" +
           SystemDescription + "\n\n" + GetEffectiveConfiguration(Settings);
}

void TProgramShell::ShowAbout() const {
    platform::ShowOkBox(AboutText(DescribeRunningSystem(), FSettings), Text(appstrings::SAppTitle));
}

std::optional<TProgramShell::TLink> TProgramShell::ForgotPasswordLink() const {
    if (FSettings.ForgotPasswordURL.empty()) {
        return std::nullopt;
    }
    return TLink{FSettings.ForgotPasswordURL, Text(appstrings::SLinkForgotPassword)};
}

void TProgramShell::OpenContactPage() const {
    platform::OpenUrl(FSettings.ContactUsURL);
}

void TProgramShell::OpenResultsSite() const {
    platform::OpenUrl(FSettings.SITEURL);
}

void TProgramShell::OpenProgramFolder() {
    platform::OpenFolder(platform::ExecutableFolder());
}

void TProgramShell::OpenLogFolder() {
    platform::OpenFolder(TLogFile::LocalAppDataPath());
}

std::string TProgramShell::ExceptionText(const std::exception_ptr& Error) {
    std::string text;
    try {
        // Throwing again is how the type behind the pointer is found. Error must not be null,
        // since rethrow_exception requires a real exception.
        std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown error";
    }
    // The empty test guards back(), and the cast keeps a negative char, such as a byte of a UTF-8
    // letter, out of isalnum, which does not accept one. "Disk full" becomes "Disk full.", while
    // "Disk full!" stays as it is.
    if (!text.empty() && std::isalnum(static_cast<unsigned char>(text.back()))) {
        text += '.';
    }
    return text;
}

void TProgramShell::ShowException(const std::exception_ptr& Error) {
    platform::ShowOkBox(ExceptionText(Error), Text(appstrings::SAppTitle),
                        platform::MessageIcon::Error);
}
