#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace walkthrough {

// An Xvfb of our own for one run: it picks a free display number itself and says which once it
// takes connections, so two runs side by side never fight over one. Killed with the object.
class TXServer {
  public:
    // Starts `program` (an Xvfb) with a screen of `width` x `height`; nullopt with `why` filled
    // when it cannot be started or does not become ready within `waitMs`.
    static std::optional<TXServer> Start(const std::string& program, int width, int height,
                                         int waitMs, std::string& why);
    TXServer(TXServer&& other) noexcept;
    TXServer& operator=(TXServer&&) = delete;
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;
    ~TXServer();

    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }

  private:
    TXServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_ = -1;
    std::string display_;
};

// The full path of `name` in PATH; empty when it is not there.
std::string FindInPath(const std::string& name);

}  // namespace walkthrough
