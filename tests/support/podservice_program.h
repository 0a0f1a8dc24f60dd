#pragma once

// The real podservice program for the tests: a command run to its end, and `podservice serve`
// on 127.0.0.1 port 0 in the background. On Linux the build's own; in a Windows test program
// under wine, the host's (POD_PODSERVICE), given paths of this process as it names them.

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace podservice_testing {

using ProcessResult = testing_support::ChildResult;

// The program's path.
std::string PodserviceProgram();

// Runs the podservice program to its end with the given standard input.
ProcessResult RunPodservice(const std::vector<std::string>& args, const std::string& input = "");

// `podservice serve` in the background on `database`, its port file in `folder`; stopped with
// SIGTERM when the object goes.
class ServingProcess {
  public:
    ServingProcess(const std::string& database, const std::string& folder);
    ~ServingProcess();
    ServingProcess(const ServingProcess&) = delete;
    ServingProcess& operator=(const ServingProcess&) = delete;
    int Port() const { return port_; }
    // The service's process number, as its own system gives it (on Linux, for /proc).
    pid_t Pid() const { return server_.Pid(); }
    // SIGTERM and the exit code (128 + the signal when one ended it).
    int Stop();
    std::string ErrorOutput() const;

  private:
    testing_support::BackgroundChild server_;
    int port_ = -1;
};

}  // namespace podservice_testing
