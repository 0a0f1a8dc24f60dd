#include "shell/desktop_facilities.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <string>

#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "shell/logfile.h"
#include "shell/main_form.h"

TDesktopFacilities::TDesktopFacilities(TMainForm& Form, platform::ShellServices& Links)
    : FForm(Form), FMessageBoxForms(&Form) {
    // The program speaks French whatever the user's language, Qt's own buttons too.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    FTranslated = FQtTexts.load(QLocale(QLocale::French), "qtbase", "_", folder) &&
                  QCoreApplication::installTranslator(&FQtTexts);
    if (!FTranslated) {
        // There is no log before the window's FormCreate: said once the event loop runs.
        const std::string line = "TDesktopFacilities - no French texts of Qt in " +
                                 folder.toStdString() +
                                 " (qt6-translations-l10n): standard buttons read in English";
        QTimer::singleShot(0, &Form, [line] { WriteLog(line, TLogLevel::WARN); });
    }
    FPreviousMessageBoxes = platform::InstallMessageBoxes(&FMessageBoxes);
    FPreviousMessageBoxForms = InstallMessageBoxForms(&FMessageBoxForms);
    FPreviousShellServices = platform::InstallShellServices(&Links);
    FForm.InstallTrayShellServices();  // balloons over the links just installed
}

TDesktopFacilities::~TDesktopFacilities() {
    FForm.RemoveTrayShellServices();
    platform::InstallShellServices(FPreviousShellServices);
    InstallMessageBoxForms(FPreviousMessageBoxForms);
    platform::InstallMessageBoxes(FPreviousMessageBoxes);
    if (FTranslated) {
        QCoreApplication::removeTranslator(&FQtTexts);
    }
}
