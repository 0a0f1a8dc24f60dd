#pragma once

#include "platform/shell_services.h"

class QSystemTrayIcon;

namespace platform {

// The window's shell services: balloons from its tray icon; links and folders go on to the
// services that were there before (the desktop's, or a test's recorder). Neither is owned; both
// must outlive this.
class TrayShellServices final : public ShellServices {
  public:
    TrayShellServices(QSystemTrayIcon* TrayIcon, ShellServices& Links)
        : trayIcon_(TrayIcon), links_(Links) {}

    void OpenUrl(const std::string& url) override { links_.OpenUrl(url); }
    void OpenFolder(const std::string& path) override { links_.OpenFolder(path); }
    void ShowBalloon(const std::string& title, const std::string& text) override;

  private:
    QSystemTrayIcon* trayIcon_;
    ShellServices& links_;
};

}  // namespace platform
