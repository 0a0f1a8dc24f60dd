#pragma once

#include <string>
#include <vector>

namespace platform {

// What the desktop does for the program: open a link or a folder, show a tray balloon. Failures
// of the desktop (no browser, no tray) are not reported: the program has nothing better to do.
class ShellServices {
  public:
    virtual ~ShellServices() = default;
    // A web or mail link in the user's browser or mail program.
    virtual void OpenUrl(const std::string& url) = 0;
    // A folder in the user's file manager.
    virtual void OpenFolder(const std::string& path) = 0;
    // A balloon of the program's tray icon.
    virtual void ShowBalloon(const std::string& title, const std::string& text) = 0;
};

void OpenUrl(const std::string& url);
void OpenFolder(const std::string& path);
void ShowBalloon(const std::string& title, const std::string& text);

// Installs `services` (not owned) and returns the previous one; nullptr restores the default.
// The default is the console's: a program without a desktop can only print the link, the
// folder or the balloon to standard error. The window installs the desktop's
// (window/desktop/desktop_shell_services.h).
ShellServices* InstallShellServices(ShellServices* services);

// The services calls go to now: the installed ones, or the default.
ShellServices& CurrentShellServices();

// Test seam: records every call as "url X", "folder X", "balloon TITLE | TEXT".
class RecordingShellServices final : public ShellServices {
  public:
    RecordingShellServices();
    ~RecordingShellServices() override;
    RecordingShellServices(const RecordingShellServices&) = delete;
    RecordingShellServices& operator=(const RecordingShellServices&) = delete;

    void OpenUrl(const std::string& url) override { calls_.push_back("url " + url); }
    void OpenFolder(const std::string& path) override { calls_.push_back("folder " + path); }
    void ShowBalloon(const std::string& title, const std::string& text) override {
        calls_.push_back("balloon " + title + " | " + text);
    }
    const std::vector<std::string>& Calls() const { return calls_; }

  private:
    ShellServices* previous_;
    std::vector<std::string> calls_;
};

}  // namespace platform
