#include "platform/shell_services.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cstdio>

namespace platform {

namespace {

class DesktopShellServices final : public ShellServices {
  public:
    void OpenUrl(const std::string& url) override {
        if (!url.empty()) {
            QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
        }
    }
    void OpenFolder(const std::string& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    // Without a tray icon (a console tool) a balloon can only be printed.
    void ShowBalloon(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
};

DesktopShellServices kDesktop;
ShellServices* gServices = &kDesktop;

}  // namespace

void OpenUrl(const std::string& url) {
    gServices->OpenUrl(url);
}
void OpenFolder(const std::string& path) {
    gServices->OpenFolder(path);
}
void ShowBalloon(const std::string& title, const std::string& text) {
    gServices->ShowBalloon(title, text);
}

ShellServices* InstallShellServices(ShellServices* services) {
    ShellServices* previous = gServices;
    gServices = services ? services : &kDesktop;
    return previous == &kDesktop ? nullptr : previous;
}

RecordingShellServices::RecordingShellServices() : previous_(InstallShellServices(this)) {}
RecordingShellServices::~RecordingShellServices() {
    InstallShellServices(previous_);
}

}  // namespace platform
