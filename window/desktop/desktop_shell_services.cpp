/*
 * Hands links and folders to the desktop through QDesktopServices and prints balloons to standard
 * error; no call tells its caller whether anything opened.
 */
#include "window/desktop/desktop_shell_services.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cstdio>

namespace platform {

void DesktopShellServices::OpenUrl(const std::string& url) {
    if (!url.empty()) {
        // StrictMode turns a malformed address into an invalid QUrl instead of letting Qt repair
        // it.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    }
}

void DesktopShellServices::OpenFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void DesktopShellServices::ShowBalloon(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace platform
