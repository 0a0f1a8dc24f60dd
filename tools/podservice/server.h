#pragma once

// The HTTP side of the service: SOAP calls on any POST path but the site's own, the
// per-operation faults read from the store at every request, and the results site at "/".

#include "tools/podservice/operations.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace podservice {

// Every request body, however it is framed (length, chunks, compression).
inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
inline constexpr long kMaxDelayMs = 600000;
// Failed logins and pairings one address may make in a minute; far above what a person types.
inline constexpr int kDefaultLoginRate = 20;

// The fault kinds of `podservice fault`; "none" clears the operation's fault.
inline constexpr std::array<const char*, 9> kFaultKinds = {"http500",      "fault200", "malformed",
                                                           "wrong-prefix", "empty",    "answer",
                                                           "delay",        "reset",    "none"};
bool IsFaultKind(const std::string& kind);
bool FaultKindTakesArgument(const std::string& kind);
// Checks ARG for the kind; empty when fine, else why not.
std::string CheckFaultArgument(const std::string& kind, const std::string& arg);

struct ServerOptions {
    std::string databasePath;
    ServiceConfig config;
    // One line per request (no parameter values, so never a password), control characters
    // escaped; may be empty.
    std::function<void(const std::string&)> log;
    // The host name that requests may name besides the loopback names; empty: loopback only.
    std::string publicName;
    // Failed logins and pairings allowed per address and minute; past it, every attempt from
    // that address is refused as a wrong password is, until a minute has passed.
    int loginRate = kDefaultLoginRate;
    // For the tests of the rate limit; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // How long a connection may send nothing before it is dropped, and how long it may stall
    // in the middle of a request.
    std::chrono::seconds idleTimeout{2};
    std::chrono::seconds readTimeout{5};
};

// The line with control characters, backslashes and bytes that are not UTF-8 written as
// \xNN, so a request can never start a line of its own in a log.
std::string EscapeForLog(std::string_view text);
// The host of a Host header value ("name", "name:port", "[v6]:port"); empty when malformed.
std::string HostOfHeader(const std::string& value);

class PodServer {
  public:
    explicit PodServer(ServerOptions options);
    ~PodServer();
    PodServer(const PodServer&) = delete;
    PodServer& operator=(const PodServer&) = delete;

    // Binds host:port (port 0: a free one); returns the port, or -1 with the reason in `why`
    // when given (the system's words and what to do about them).
    int Bind(const std::string& host, int port, std::string* why = nullptr);
    // Serves until Stop(); false when it could not.
    bool Listen();
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Host and port of "HOST:PORT" or "[V6]:PORT"; false when it is not such a text.
bool ParseListenAddress(const std::string& text, std::string& host, int& port);
bool IsLoopbackHost(const std::string& host);

}  // namespace podservice
