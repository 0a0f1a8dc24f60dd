/*
 * Runs podservice either once to its end or as a server for a test. The ServingProcess constructor
 * returns only when the server has written its port to a file, so a test can connect at once. Stop
 * ends the server and is called again by the destructor.
 */
#include "tests/support/podservice_program.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_home.h"

namespace podservice_testing {

std::string PodserviceProgram() {
#ifdef _WIN32
    return testing_support::ProgramNamedBy("POD_PODSERVICE");
#else
    return PODSERVICE_PATH;
#endif
}

ProcessResult RunPodservice(const std::vector<std::string>& args, const std::string& input) {
    return testing_support::RunChild(
        {.program = PodserviceProgram(), .arguments = args, .input = input});
}

ServingProcess::ServingProcess(const std::string& database, const std::string& folder)
    : server_({.program = PodserviceProgram(),
               .arguments = {"serve", "--db", testing_support::HostPath(database), "--listen",
                             "127.0.0.1:0", "--port-file",
                             testing_support::HostPath(folder + "/port")}}) {
    const std::string portFile = folder + "/port";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server_.Running() && std::chrono::steady_clock::now() < deadline) {
        const std::string text = testing_support::ReadFile(portFile);
        // The line feed shows that the number is complete; without it, the start of a longer port
        // number could be taken for the whole.
        if (!text.empty() && text.back() == '\n') {
            port_ = std::stoi(text);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached when the server ended early or 20 seconds passed; its output goes into the
    // exception.
    const ProcessResult end = server_.Stop();
    throw std::runtime_error("podservice serve did not start: " + end.out + end.err);
}

ServingProcess::~ServingProcess() {
    Stop();
}

int ServingProcess::Stop() {
    const ProcessResult end = server_.Stop();
    // Follows the shell's convention: an end by signal 15 gives 143.
    return end.signal != 0 ? 128 + end.signal : end.exitCode;
}

std::string ServingProcess::ErrorOutput() const {
    return server_.Err();
}

}  // namespace podservice_testing
