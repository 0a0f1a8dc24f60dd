#pragma once

#include <QList>
#include <QPointer>
#include <string>

#include "platform/shell_services.h"

class QMessageBox;
class QSystemTrayIcon;

namespace platform {

// The window's shell services: balloons from its tray icon; links and folders go on to the
// services that were there before (the desktop's, or a test's recorder). Neither is owned; both
// must outlive this.
//
// Where the desktop has no notification area a balloon would be lost, so it opens as a small
// window of its own instead, captioned `WindowCaption`; it does not wait to be closed, like
// the balloon it stands for. The windows still open go with this object.
class TrayShellServices final : public ShellServices {
  public:
    TrayShellServices(QSystemTrayIcon* TrayIcon, ShellServices& Links, std::string WindowCaption);
    ~TrayShellServices() override;
    TrayShellServices(const TrayShellServices&) = delete;
    TrayShellServices& operator=(const TrayShellServices&) = delete;

    void OpenUrl(const std::string& url) override { links_.OpenUrl(url); }
    void OpenFolder(const std::string& path) override { links_.OpenFolder(path); }
    void ShowBalloon(const std::string& title, const std::string& text) override;

  private:
    QSystemTrayIcon* trayIcon_;
    ShellServices& links_;
    std::string windowCaption_;
    QList<QPointer<QMessageBox>> windows_;
};

}  // namespace platform
