#pragma once

#include "platform/event_loop.h"

namespace platform {

// The window's pass of the event loop: Qt's pending events, when an application object exists;
// pauses sleep as the console loop's do.
class QtEventLoop final : public EventLoop {
  public:
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
};

}  // namespace platform
