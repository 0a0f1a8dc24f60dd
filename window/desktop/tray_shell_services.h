#pragma once

#include <QList>
#include <QPointer>
#include <functional>
#include <string>

#include "platform/shell_services.h"

class QMessageBox;
class QSystemTrayIcon;

namespace platform {

// The window's shell services: balloons from its tray icon; links and folders go on to the
// services that were there before (the desktop's, or a test's recorder). Neither is owned; both
// must outlive this.
//
// Where the desktop has no notification area a balloon would be lost, so it goes to the
// desktop's notifications (desktop_notifications.h), and where there are none either, or the
// server refuses it, it opens as a small window of its own, captioned `WindowCaption`; it does
// not wait to be closed, like the balloon it stands for. The windows still open go with this
// object. `Report` hears why a notification did not go (for the log).
class TrayShellServices final : public ShellServices {
  public:
    using FailureReport = std::function<void(const std::string& why)>;
    TrayShellServices(QSystemTrayIcon* TrayIcon, ShellServices& Links, std::string WindowCaption,
                      FailureReport Report = {});
    ~TrayShellServices() override;
    TrayShellServices(const TrayShellServices&) = delete;
    TrayShellServices& operator=(const TrayShellServices&) = delete;

    void OpenUrl(const std::string& url) override { links_.OpenUrl(url); }
    void OpenFolder(const std::string& path) override { links_.OpenFolder(path); }
    void ShowBalloon(const std::string& title, const std::string& text) override;

  private:
    void ShowWindow(const std::string& title, const std::string& text);

    QSystemTrayIcon* trayIcon_;
    ShellServices& links_;
    std::string windowCaption_;
    FailureReport report_;
    QList<QPointer<QMessageBox>> windows_;
};

}  // namespace platform
