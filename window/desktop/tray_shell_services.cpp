/*
 * Shows a balloon by the first way open to it: the tray icon, the notification server, or a window
 * of its own. The way is chosen afresh on each call, so a tray that comes or goes between two
 * balloons changes where the next one appears. Fallback windows are tracked by QPointer, since the
 * user may close them at any time.
 */
#include "window/desktop/tray_shell_services.h"

#include <QMessageBox>
#include <QString>
#include <QSystemTrayIcon>
#include <utility>

#include "window/desktop/desktop_notifications.h"
#include "window/desktop/tray_availability.h"

namespace platform {

TrayShellServices::TrayShellServices(QSystemTrayIcon* TrayIcon, ShellServices& Links,
                                     std::string WindowCaption, FailureReport Report)
    : trayIcon_(TrayIcon),
      links_(Links),
      windowCaption_(std::move(WindowCaption)),
      report_(std::move(Report)) {}

TrayShellServices::~TrayShellServices() {
    for (const QPointer<QMessageBox>& window : windows_) {
        // These windows have no parent to delete them. One already closed has left a null pointer
        // here, and deleting null does nothing.
        delete window.data();
    }
}

void TrayShellServices::ShowBalloon(const std::string& title, const std::string& text) {
    if (SystemTrayAvailable()) {
        trayIcon_->showMessage(QString::fromStdString(title), QString::fromStdString(text),
                               QSystemTrayIcon::Information);
        return;
    }
    if (NotificationServerAvailable()) {
        const std::string failure = ShowDesktopNotification(title, text);
        if (failure.empty()) {
            return;
        }
        // The report is optional, and calling an empty std::function would throw.
        if (report_) {
            report_("the desktop's notifications refused a balloon, it opens as a window: " +
                    failure);
        }
    }
    ShowWindow(title, text);
}

void TrayShellServices::ShowWindow(const std::string& title, const std::string& text) {
    windows_.removeAll(nullptr);  // the ones the user has closed
    // The title bar holds the application's caption, so the balloon's title becomes the main text
    // and its text the informative part below.
    auto* window = new QMessageBox(QMessageBox::Information, QString::fromStdString(windowCaption_),
                                   QString::fromStdString(title), QMessageBox::Ok);
    window->setTextFormat(Qt::PlainText);
    window->setInformativeText(QString::fromStdString(text));
    window->setModal(false);
    // Closing deletes the window, which nulls its QPointer; the next ShowWindow drops that entry.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    windows_.append(window);
}

}  // namespace platform
