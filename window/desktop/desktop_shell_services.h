#pragma once

#include "platform/shell_services.h"

namespace platform {

// Links and folders opened by the desktop (the user's browser, mail program and file manager,
// as xdg-open chooses them); needs a QGuiApplication. Balloons stay printed until the window
// installs its tray icon's.
class DesktopShellServices final : public ShellServices {
  public:
    void OpenUrl(const std::string& url) override;
    void OpenFolder(const std::string& path) override;
    void ShowBalloon(const std::string& title, const std::string& text) override;
};

}  // namespace platform
