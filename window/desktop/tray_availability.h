#pragma once

namespace platform {

// Whether the desktop has a notification area now. Qt sends no signal when one comes or goes,
// so the window asks again every few seconds. Asking is cheap: on X11 Qt keeps the tray's
// window while it lives (no request at all) and asks the server for the selection's owner only
// while there is none; a desktop with a D-Bus tray answers through a short session-bus
// connection and one property read. Needs a QGuiApplication.
bool SystemTrayAvailable();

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
