#pragma once

// The real podservice program serving on 127.0.0.1 port 0 for one test, and its command line on
// the same database. The including test target defines PODSERVICE_PROGRAM.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/closed_port.h"
#include "tests/support/temp_home.h"

namespace testing_support {

// Text typed at a prompt: the line and its line feed; nothing when empty.
inline std::string TypedLine(const std::string& input) {
    return input.empty() ? input : input + "\n";
}

// `podservice serve` on port 0 for the test's life; stopped with SIGTERM.
class Podservice {
  public:
    explicit Podservice(const std::filesystem::path& folder)
        : database_((folder / "service.db").string()),
          portFile_((folder / "port").string()),
          server_({.program = PODSERVICE_PROGRAM,
                   .arguments = {"serve", "--db", database_, "--listen", "127.0.0.1:0",
                                 "--port-file", portFile_}}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server_.Running() && std::chrono::steady_clock::now() < deadline) {
            const std::string text = ReadFile(portFile_);
            if (!text.empty() && text.back() == '\n') {
                port_ = std::stoi(text);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const ChildResult ended = server_.Wait(std::chrono::seconds(0));
        throw std::runtime_error("podservice serve wrote no port: " + ended.out + ended.err);
    }
    ~Podservice() {
        const ChildResult end = server_.Stop();
        EXPECT_FALSE(end.timedOut) << end.err;
    }
    Podservice(const Podservice&) = delete;
    Podservice& operator=(const Podservice&) = delete;

    int Port() const { return port_; }
    // The podservice command line on this database; a failure fails the test.
    std::string Run(const std::string& arguments, const std::string& input = "") const {
        const ChildResult r = RunChild({.program = PODSERVICE_PROGRAM,
                                        .arguments = Words(arguments),
                                        .input = TypedLine(input)});
        EXPECT_EQ(r.exitCode, 0) << arguments << ": " << r.err;
        return r.out;
    }
    std::string Db() const { return "--db " + Quoted(database_); }
    nlohmann::json Show(const std::string& serial) const {
        return nlohmann::json::parse(Run("show " + Db() + " --serial " + Quoted(serial)));
    }

  private:
    std::string database_;
    std::string portFile_;
    BackgroundChild server_;
    int port_ = -1;
};

}  // namespace testing_support
