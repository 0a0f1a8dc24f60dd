#pragma once

#include "platform/desktop/desktop_shell_services.h"

class QSystemTrayIcon;

namespace platform {

// The window's shell services: balloons from its tray icon, links and folders as the desktop
// opens them. The icon is not owned and must outlive this.
class TrayShellServices final : public ShellServices {
  public:
    explicit TrayShellServices(QSystemTrayIcon* TrayIcon) : trayIcon_(TrayIcon) {}

    void OpenUrl(const std::string& url) override { desktop_.OpenUrl(url); }
    void OpenFolder(const std::string& path) override { desktop_.OpenFolder(path); }
    void ShowBalloon(const std::string& title, const std::string& text) override;

  private:
    QSystemTrayIcon* trayIcon_;
    DesktopShellServices desktop_;
};

}  // namespace platform
