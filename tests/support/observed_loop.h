#pragma once

// A pass of the event loop that a test can act at, without any window library.

#include <functional>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace testing_support {

// Records passes and pauses in order, never blocks, and lets a test act at a pass: the moment
// where a device-change message or a timer tick would run in the real loop.
class ObservedLoop final : public platform::EventLoop {
  public:
    ObservedLoop() : previous_(platform::InstallEventLoop(this)) {}
    ~ObservedLoop() override { platform::InstallEventLoop(previous_); }
    ObservedLoop(const ObservedLoop&) = delete;
    ObservedLoop& operator=(const ObservedLoop&) = delete;

    void ProcessMessages() override {
        calls.push_back("process");
        if (onPass)
            onPass();
    }
    void Sleep(int milliseconds) override {
        calls.push_back("sleep " + std::to_string(milliseconds));
    }

    std::vector<std::string> calls;
    std::function<void()> onPass;

  private:
    platform::EventLoop* previous_;
};

}  // namespace testing_support
