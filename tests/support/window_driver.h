#pragma once

// The window as the program runs it, driven from a test: its plug notices come from the
// simulator folder's watch, its detection timer is ticked by hand, and boxes, pauses and the
// clock go through the platform seams, answered at once and remembered only until the next
// look. Shared by the fault matrix and the soak, which run hundreds of sessions in one process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"
#include "tests/support/device_test_support.h"
#include "tests/support/podservice_process.h"
#include "tests/support/temp_home.h"
#include "window/main_form.h"

namespace window_testing {

// What a test does where the window lets time pass: at a pass of its loop, in a pause, while
// a box is open.
using PassHook = std::function<void()>;

// Passes and pauses return at once, after the hook; nothing is recorded, so a long run does not
// grow.
class ImmediateLoop final : public platform::EventLoop {
  public:
    explicit ImmediateLoop(const PassHook& hook)
        : hook_(hook), previous_(platform::InstallEventLoop(this)) {}
    ~ImmediateLoop() override { platform::InstallEventLoop(previous_); }
    ImmediateLoop(const ImmediateLoop&) = delete;
    ImmediateLoop& operator=(const ImmediateLoop&) = delete;
    void ProcessMessages() override {
        if (hook_)
            hook_();
    }
    void Sleep(int) override {
        if (hook_)
            hook_();
    }

  private:
    const PassHook& hook_;
    platform::EventLoop* previous_;
};

// Every box answered with its first button, after the hook, and kept until Take.
class TakenBoxes final : public platform::MessageBoxes {
  public:
    explicit TakenBoxes(const PassHook& hook)
        : hook_(hook), previous_(platform::InstallMessageBoxes(this)) {}
    ~TakenBoxes() override { platform::InstallMessageBoxes(previous_); }
    TakenBoxes(const TakenBoxes&) = delete;
    TakenBoxes& operator=(const TakenBoxes&) = delete;
    platform::MessageResult Show(const platform::MessageBoxRequest& request) override {
        shown_.push_back(request);
        if (hook_)
            hook_();
        return platform::FirstButtonOf(request.buttons);
    }
    std::vector<platform::MessageBoxRequest> Take() { return std::exchange(shown_, {}); }

  private:
    const PassHook& hook_;
    platform::MessageBoxes* previous_;
    std::vector<platform::MessageBoxRequest> shown_;
};

inline constexpr const char* kPassword = "s3cret";

class WindowDriver {
  public:
    WindowDriver() : service_(home_.Root()) {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
        platform::InstallClock(&clock_);
        home_.MakeUserFolder();
        testing_support::WriteFile(IniPath(), "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                                                  std::to_string(service_.Port()) +
                                                  "\n[Program Settings]\nDebugLevel=3\n"
                                                  "DateWarning=Off\n");
        service_.Run("add-user " + service_.Db() + " alice", kPassword);
        form_.emplace();
        form_->FormCreate();
        form_->tmrDetectUSBChanges->stop();  // the test ticks
    }
    ~WindowDriver() {
        form_.reset();
        platform::InstallClock(nullptr);
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        DBG_LVL = 2;
    }
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    TMainForm& Form() { return *form_; }
    const device_testing::SimulatorBus& Bus() const { return bus_; }
    const testing_support::Podservice& Service() const { return service_; }
    std::string IniPath() const { return home_.UserFolder() + "/PodManager.ini"; }
    std::string LogPath() const { return home_.UserFolder() + "/PodManager.log"; }
    std::vector<platform::MessageBoxRequest> TakeBoxes() { return boxes_.Take(); }

    void Tick() { form_->tmrDetectUSBChangesTimer(); }
    // Runs `hook` at every pass of the window's loop, pause and box from now on; an empty one
    // ends that.
    void OnEveryPass(PassHook hook) { hook_ = std::move(hook); }

    // A new serial on the bus as device `name`, plugged afresh with no day uploaded, and
    // noticed by the window; paired with alice when asked, by podctl, as another program would.
    void FreshDevice(const std::string& name, const std::string& serial, bool paired) {
        if (Plugged(name))
            Unplug(name);
        Plug(name + " --model RM270 --serial " + serial + " --flags 00000000000000");
        bus_.Podsim("set " + name + " flag_today=0");
        if (paired) {
            const auto pair = device_testing::RunPodctl("pair --user alice",
                                                        testing_support::TypedLine(kPassword));
            ASSERT_EQ(pair.exitCode, 0) << pair.err;
        }
        static_cast<void>(bus_.TakeTrace(name));
    }
    bool Plugged(const std::string& name) const {
        return std::filesystem::exists(bus_.Directory() / (name + ".dev")) &&
               Show(name)["plugged"].get<bool>();
    }
    nlohmann::json Show(const std::string& name) const {
        return nlohmann::json::parse(bus_.Podsim("show " + name));
    }
    // `podsim plug ARGUMENTS`, and the window's notice of it.
    void Plug(const std::string& arguments) {
        form_->Session.WM_PodPluggedIn = false;
        bus_.Podsim("plug " + arguments);
        WaitForPresence(true);
    }
    void Unplug(const std::string& name) {
        form_->Session.WM_PodPluggedIn = true;
        bus_.Podsim("unplug " + name);
        WaitForPresence(false);
    }
    // A device that left the bus by itself: its removal notice, which no pass of the
    // window's loop has delivered yet.
    void NoticeRemoval() {
        form_->Session.WM_PodPluggedIn = true;
        WaitForPresence(false);
    }
    void WaitForPresence(bool present) {
        QElapsedTimer waited;
        waited.start();
        while (form_->Session.WM_PodPluggedIn != present && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(form_->Session.WM_PodPluggedIn, present) << "no notice from the folder watch";
    }

    bool Idle() const {
        const TMainForm& f = *form_;
        return !f.isVisible() && !f.Session.PodPluggedIn && !f.Session.WM_PodPluggedIn && !f.btnClose->isEnabled();
    }

  private:
    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;  // RMDLL_SIMULATOR set before the window starts
    testing_support::Podservice service_;
    platform::FixedClock clock_{{2010, 12, 22, 10, 30, 0}};
    PassHook hook_;
    ImmediateLoop loop_{hook_};
    TakenBoxes boxes_{hook_};
    std::optional<TMainForm> form_;
};

}  // namespace window_testing
