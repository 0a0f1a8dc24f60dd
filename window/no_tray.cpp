// Desktops without a notification area. The program stays usable there: the window still shows
// when a pedometer is plugged in, its right click opens the tray icon's menu (Exit included),
// and balloons open as small windows (window/desktop/tray_shell_services.h). The tray icon is
// kept shown all the same, so that a notification area that starts later embeds it.

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include "core/logfile.h"
#include "window/desktop/tray_availability.h"
#include "window/main_form.h"

namespace {

// Long enough to cost next to nothing, short enough that the log tells when the tray went.
// Balloons ask for themselves when they are shown; this only keeps the log up to date.
constexpr int kTrayWatchInterval = 5000;

constexpr const char* kWithoutTray =
    "the window shows when a pedometer is plugged in, its right click opens the menu";

}  // namespace

void TMainForm::StartTrayWatch() {
    FTrayAvailable = platform::SystemTrayAvailable();
    if (!FTrayAvailable) {
        WriteLog(std::string("Init - no notification area on this desktop: ") + kWithoutTray,
                 TLogLevel::WARN);
    }
    tmrTrayWatch->setInterval(kTrayWatchInterval);
    tmrTrayWatch->start();
}

void TMainForm::tmrTrayWatchTimer() {
    const bool available = platform::SystemTrayAvailable();
    if (available == FTrayAvailable) {
        return;
    }
    FTrayAvailable = available;
    if (available) {
        // Qt embeds the icon again by itself, with the image and tool tip it holds.
        WriteLog("tmrTrayWatchTimer - a notification area is there, the icon shows in it",
                 TLogLevel::INFO);
    } else {
        WriteLog(std::string("tmrTrayWatchTimer - the notification area is gone: ") + kWithoutTray,
                 TLogLevel::WARN);
    }
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event) {
    // The tray icon's own menu, not a copy: its items' states and checks are the same.
    PopupMenu1->popup(event->globalPos());
    event->accept();
}
