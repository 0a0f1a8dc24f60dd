/*
 * Shows balloons through the tray icon, turning the UTF-8 title and text into QString and using
 * the information icon.
 */
#include "platform/desktop/tray_shell_services.h"

#include <QString>
#include <QSystemTrayIcon>

namespace platform {

void TrayShellServices::ShowBalloon(const std::string& title, const std::string& text) {
    trayIcon_->showMessage(QString::fromStdString(title), QString::fromStdString(text),
                           QSystemTrayIcon::Information);
}

}  // namespace platform
