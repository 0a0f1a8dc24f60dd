/*
 * Answers whether a notification area exists, asking the innermost living ScriptedTrayAvailability
 * first and Qt only when there is none.
 */
#include "window/desktop/tray_availability.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace platform {

namespace {

ScriptedTrayAvailability* gScripted = nullptr;

}  // namespace

bool SystemTrayAvailable() {
    if (gScripted != nullptr) {
        return gScripted->Available();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIconCanDock() {
    // Matched by prefix, so that variants such as "wayland-egl" count as Wayland too.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           SystemTrayAvailable();
}

ScriptedTrayAvailability::ScriptedTrayAvailability(bool available)
    : available_(available), previous_(gScripted) {
    gScripted = this;
}

ScriptedTrayAvailability::~ScriptedTrayAvailability() {
    // Puts back the script that was in force before, so nested ones must end in reverse order of
    // their creation.
    gScripted = previous_;
}

}  // namespace platform
