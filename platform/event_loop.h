#pragma once

#include <string>
#include <vector>

namespace platform {

// Letting pending window messages run, and blocking pauses: the device transport and the
// sequences call these at chosen points, so tests observe them instead of waiting for them.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    virtual void ProcessMessages() = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// Through the installed loop. The front end installs its own at start; until then (and in the
// command-line tools, which have no window messages) a pass does nothing and a pause sleeps.
void ProcessMessages();
void Sleep(int milliseconds);

// Installs `loop` (not owned) and returns the previous one (nullptr for the default); nullptr
// restores the default.
EventLoop* InstallEventLoop(EventLoop* loop);

// Test seam: records "process" and "sleep N" in call order and never blocks.
class RecordingEventLoop final : public EventLoop {
  public:
    RecordingEventLoop();
    ~RecordingEventLoop() override;
    RecordingEventLoop(const RecordingEventLoop&) = delete;
    RecordingEventLoop& operator=(const RecordingEventLoop&) = delete;

    void ProcessMessages() override { calls_.push_back("process"); }
    void Sleep(int milliseconds) override {
        calls_.push_back("sleep " + std::to_string(milliseconds));
    }
    const std::vector<std::string>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

  private:
    EventLoop* previous_;
    std::vector<std::string> calls_;
};

}  // namespace platform
