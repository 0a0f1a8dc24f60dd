#pragma once

#include <ostream>
#include <string>

namespace walkthrough {

// What the desktop itself shows of the program where its tray is a StatusNotifier host (KDE,
// GNOME with its AppIndicator extension): the tray menu as the host draws it, and the welcome
// as a desktop notification. The real PodManager runs for it on the walk's X server, at its
// first start, with a session bus, a StatusNotifier host (gtk-sni-tray-standalone) and a
// notification daemon (dunst) of its own, all stopped at the end.
struct TDesktopSetup {
    std::string out;      // the pictures
    std::string home;     // an empty folder for the program's HOME and data
    std::string program;  // PodManager
    std::string display;  // the X server's ":N"
};

// Saves 21-desktop-notification.png and 22-status-notifier-menu.png, one "saved" line each.
// Where a part is not installed it says which and saves none; throws TWalkFailure when a
// picture does not come.
void PictureDesktop(const TDesktopSetup& Setup, std::ostream& Out);

}  // namespace walkthrough
