/*
 * Forwards each pass and pause to the one loop that gLoop points to, which starts as a console
 * loop and is never null. InstallEventLoop swaps that pointer.
 */
#include "platform/event_loop.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

// No window, so no messages to let through.
class ConsoleEventLoop final : public EventLoop {
  public:
    void ProcessMessages() override {}
    void Sleep(int milliseconds) override {
        if (milliseconds > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
};

ConsoleEventLoop kDefault;
EventLoop* gLoop = &kDefault;

}  // namespace

void ProcessMessages() {
    gLoop->ProcessMessages();
}
void Sleep(int milliseconds) {
    gLoop->Sleep(milliseconds);
}

EventLoop* InstallEventLoop(EventLoop* loop) {
    EventLoop* previous = gLoop;
    gLoop = loop ? loop : &kDefault;
    // The default is reported as nullptr, so a caller can hand the result straight back to restore
    // it.
    return previous == &kDefault ? nullptr : previous;
}

RecordingEventLoop::RecordingEventLoop() : previous_(InstallEventLoop(this)) {}
RecordingEventLoop::~RecordingEventLoop() {
    // Nested recorders must end in reverse order, or a loop already gone is reinstalled.
    InstallEventLoop(previous_);
}

}  // namespace platform
