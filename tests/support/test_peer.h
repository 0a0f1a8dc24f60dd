#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_peer_sockets.h"

namespace service_test {

// One HTTP request as it arrived on the wire.
struct Received {
    std::string raw;  // request line, headers and body, byte for byte
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // The value of the first header of that name (case-insensitive); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// What the peer does with a request.
struct Reply {
    std::string raw;     // the whole response, status line included
    bool reset = false;  // close the connection with a reset instead of answering
    int delayMs = 0;     // wait before answering
};

// "HTTP/1.1 <status>" with the body, Content-Length and Connection: close.
Reply HttpReply(const std::string& status, const std::string& body,
                const std::string& extraHeaders = "");
// A SOAP 1.1 answer with the "SOAP-ENV" prefix whose return element holds `result`.
std::string SoapEnvelope(const std::string& result);
Reply SoapReply(const std::string& result);

// A recording HTTP peer on 127.0.0.1 with a port of the system's choice. It serves one
// connection at a time on its own thread, answers each request with the handler's reply and
// closes the connection.
class TestPeer {
  public:
    using Handler = std::function<Reply(const Received&)>;

    explicit TestPeer(Handler handler);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Received> Requests() const;
    void SetHandler(Handler handler);

  private:
    void Serve();
    void ServeOne(test_sockets::Socket connection);

    test_sockets::Socket listener_ = test_sockets::kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Received> requests_;
    std::thread thread_;
};

// Sends `request` (raw bytes) to 127.0.0.1:port and returns everything the server answers
// until it closes. For the forwarding proxy.
std::string Exchange(int port, const std::string& request);

}  // namespace service_test
