#pragma once

#include <string>

namespace platform {

// Desktop notifications: org.freedesktop.Notifications on the session bus, the server GNOME,
// KDE and the small notification daemons all run. Where a desktop shows no tray icon this is
// where a balloon shows instead. Needs a QGuiApplication.
//
// Whether a server is there: one that runs, or one the bus starts on the first call. The
// offscreen platform is a run without a desktop: nobody would see a notification there.
bool NotificationServerAvailable();

// Sends one notification with the desktop's own timeout. Returns an empty string once the
// server has taken it, else the bus's error name and message, for the caller's log. Waits for
// the server's answer, at most a couple of seconds.
std::string ShowDesktopNotification(const std::string& title, const std::string& text);

}  // namespace platform
