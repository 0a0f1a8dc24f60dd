#include "platform/event_loop.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace platform {

namespace {

class QtEventLoop final : public EventLoop {
  public:
    void ProcessMessages() override {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents();
        }
    }
    void Sleep(int milliseconds) override {
        if (milliseconds > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
};

QtEventLoop kDefault;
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
    return previous == &kDefault ? nullptr : previous;
}

RecordingEventLoop::RecordingEventLoop() : previous_(InstallEventLoop(this)) {}
RecordingEventLoop::~RecordingEventLoop() {
    InstallEventLoop(previous_);
}

}  // namespace platform
