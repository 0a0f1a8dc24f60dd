#pragma once

#include <QTranslator>

#include "platform/desktop/qt_message_boxes.h"
#include "service/vx_msg_box.h"

class TMainForm;

namespace platform {
class ShellServices;
}

// Every facility the window takes from the desktop, installed in one place while this lives,
// so that none is left on its console default: Qt's own French texts (the standard buttons),
// message boxes, the service-message box form owned by the window, links and folders through
// `Links` (the desktop's, or a recorder that prints them), and balloons from the window's tray
// icon. Create it after the application object and the window, before the window's FormCreate,
// and let it go before the window; what was installed before comes back then.
class TDesktopFacilities {
  public:
    TDesktopFacilities(TMainForm& Form, platform::ShellServices& Links);
    ~TDesktopFacilities();
    TDesktopFacilities(const TDesktopFacilities&) = delete;
    TDesktopFacilities& operator=(const TDesktopFacilities&) = delete;

    // Whether Qt's French texts were found (Debian's qt6-translations-l10n).
    bool Translated() const { return FTranslated; }

  private:
    TMainForm& FForm;
    QTranslator FQtTexts;
    bool FTranslated = false;
    platform::QtMessageBoxes FMessageBoxes;
    TQtMessageBoxForms FMessageBoxForms;
    platform::MessageBoxes* FPreviousMessageBoxes = nullptr;
    TMessageBoxForms* FPreviousMessageBoxForms = nullptr;
    platform::ShellServices* FPreviousShellServices = nullptr;
};
