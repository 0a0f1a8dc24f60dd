#pragma once

namespace platform {

// Whether the desktop has a notification area now. Qt sends no signal when one comes or goes,
// so the window asks again every few seconds. Asking is cheap: on X11 Qt keeps the tray's
// window while it lives (no request at all) and asks the server for the selection's owner only
// while there is none; a desktop with a D-Bus tray answers through a short session-bus
// connection and one property read. Needs a QGuiApplication.
bool SystemTrayAvailable();

// Whether showing the tray icon can put it in a notification area, now or later. On X11 always:
// a tray that starts later embeds an icon that is shown. Under Wayland only a D-Bus tray can
// hold it, and Qt picks the icon's way once: without one at start the icon stays hidden
// (showing it would only try the X11 protocol, which Wayland has not, and warn).
bool TrayIconCanDock();

// Test seam: while it lives, SystemTrayAvailable answers what it is told instead of the
// desktop (the offscreen platform has no notification area at all).
class ScriptedTrayAvailability {
  public:
    explicit ScriptedTrayAvailability(bool available);
    ~ScriptedTrayAvailability();
    ScriptedTrayAvailability(const ScriptedTrayAvailability&) = delete;
    ScriptedTrayAvailability& operator=(const ScriptedTrayAvailability&) = delete;

    void SetAvailable(bool available) { available_ = available; }
    bool Available() const { return available_; }

  private:
    bool available_;
    ScriptedTrayAvailability* previous_;
};

}  // namespace platform
