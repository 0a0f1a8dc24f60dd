#pragma once

namespace platform {

// Whether the desktop has a notification area now. Qt sends no signal when one comes or goes,
// so the window asks again now and then; asking is cheap: on X11 Qt keeps the tray's window
// while it lives and only queries the selection owner while there is none, and a desktop with
// a D-Bus tray answers from the session bus. Needs a QGuiApplication.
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
