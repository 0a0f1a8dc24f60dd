/*
 * Runs a small HTTP server on the loopback address for tests, and a raw client to go with it. The
 * constructor binds and listens, then starts a thread whose loop accepts a connection, reads one
 * request, records it, asks the handler for a reply and sends that before taking the next
 * connection. The test's thread and the serving thread share the handler and the recorded requests
 * under one mutex, while an atomic flag tells the loop to end.
 */
#include "tests/support/test_peer.h"

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace service_test {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        // tolower is undefined for negative values other than EOF, and a plain char above 127 may
        // be negative, hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

using test_sockets::Socket;

void SendAll(Socket fd, const std::string& data) {
    std::size_t sent = 0;
    // One send may take only part of the data: if 4096 of 10000 bytes go out, the next call starts
    // at offset 4096 with 5904 left. A failed send ends the loop without telling the caller.
    while (sent < data.size()) {
        const long n = test_sockets::Send(fd, data.data() + sent, data.size() - sent);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Reads one request: headers up to the blank line, then Content-Length bytes of body.
bool ReadRequest(Socket fd, Received& request) {
    std::string data;
    char buffer[4096];
    // npos also means that the headers are not parsed yet, so the block below runs once per
    // request, however many reads the body takes.
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    while (true) {
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::size_t lineEnd = data.find("\r\n");
                std::string line = data.substr(0, lineEnd);
                // For "POST /soap HTTP/1.1" the spaces are at 4 and 10, so the method is the first
                // 4 characters and the target the 5 from position 5.
                std::size_t s1 = line.find(' ');
                std::size_t s2 = line.find(' ', s1 + 1);
                request.method = line.substr(0, s1);
                request.target = line.substr(s1 + 1, s2 - s1 - 1);
                std::size_t at = lineEnd + 2;
                // The last header's line break is the one at headerEnd, so `at` then becomes
                // headerEnd + 2 and the loop ends. A request without headers starts there and
                // skips it.
                while (at < headerEnd) {
                    std::size_t end = data.find("\r\n", at);
                    std::string header = data.substr(at, end - at);
                    std::size_t colon = header.find(':');
                    std::string value = header.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') {
                        value.erase(0, 1);
                    }
                    request.headers.emplace_back(header.substr(0, colon), value);
                    at = end + 2;
                }
                std::string length = request.Header("Content-Length");
                contentLength = length.empty() ? 0 : std::stoul(length);
            }
        }
        // With headerEnd at 100 and a length of 20, the request is complete at 124 bytes. This is
        // tested before receiving again, because headers and body may come in one read and a
        // further one would wait for bytes the client never sends.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) {
            request.raw = data.substr(0, headerEnd + 4 + contentLength);
            request.body = data.substr(headerEnd + 4, contentLength);
            return true;
        }
        const long n = test_sockets::Receive(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        // Not HTTP (a TLS handshake, say): hang up at once rather than wait for a blank line
        // that never comes.
        if (data[0] < 'A' || data[0] > 'Z') {
            return false;
        }
    }
}

}  // namespace

std::string Received::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (Lower(key) == Lower(name)) {
            return value;
        }
    }
    return "";
}

// Tells a header sent with an empty value from an absent one; Header returns an empty string for
// both.
bool Received::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (Lower(header.first) == Lower(name)) {
            return true;
        }
    }
    return false;
}

// extraHeaders goes in as it stands, so each header in it must end with its own "\r\n", or
// Content-Length would run into it.
Reply HttpReply(const std::string& status, const std::string& body,
                const std::string& extraHeaders) {
    return {"HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\n" + extraHeaders +
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                body,
            false, 0};
}

// `result` is not escaped: a caller may pass nested elements, but must escape "&" and "<" in plain
// text.
std::string SoapEnvelope(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ns1=\"urn:test\">\n"
           "  <SOAP-ENV:Body>\n"
           "    <ns1:Response>\n"
           "      <return>" +
           result +
           "</return>\n"
           "    </ns1:Response>\n"
           "  </SOAP-ENV:Body>\n"
           "</SOAP-ENV:Envelope>\n";
}

Reply SoapReply(const std::string& result) {
    return HttpReply("200 OK", SoapEnvelope(result));
}

TestPeer::TestPeer(Handler handler) : handler_(std::move(handler)) {
    test_sockets::Start();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ == test_sockets::kNoSocket) {
        throw std::runtime_error("socket failed");
    }
#ifndef _WIN32
    // (On Windows the option would let another program take the port too.)
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        test_sockets::Close(listener_);
        throw std::runtime_error("bind or listen failed");
    }
    test_sockets::Length length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since Serve uses the listener and the handler at once.
    thread_ = std::thread([this] { Serve(); });
}

TestPeer::~TestPeer() {
    // Set before the shutdown, so that a poll woken by it finds the flag. The listener is closed
    // only after the join, or its number could be reused while Serve still polls it.
    stopping_ = true;
    ::shutdown(listener_, test_sockets::kShutBoth);
    thread_.join();
    test_sockets::Close(listener_);
}

std::vector<Received> TestPeer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestPeer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void TestPeer::Serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The timeout makes the loop look at stopping_ at least every 100 ms while no client
        // comes.
        if (test_sockets::Poll(&p, 1, 100) <= 0) {
            continue;
        }
        const Socket connection = ::accept(listener_, nullptr, nullptr);
        if (connection == test_sockets::kNoSocket) {
            continue;
        }
        ServeOne(connection);
    }
}

void TestPeer::ServeOne(Socket connection) {
    Received request;
    if (!ReadRequest(connection, request)) {
        test_sockets::Close(connection);
        return;
    }
    Handler handler;
    {
        // Recorded before the reply goes out, so a client that has its answer finds the request in
        // Requests. The handler is copied and runs after the lock is released; it may therefore
        // call Requests or SetHandler without a deadlock, and a replacement counts from the next
        // request.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    Reply reply = handler(request);
    if (reply.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    }
    if (reply.reset) {
        // Lingering for zero seconds makes the close drop the connection with a reset instead of
        // an orderly end.
        linger hard{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                     sizeof hard);
    } else {
        SendAll(connection, reply.raw);
        ::shutdown(connection, test_sockets::kShutWrite);
        // Let the client read to the end before the socket goes.
        char sink[256];
        // Closing with unread input could cause a reset that costs the client the end of its
        // answer. The loop ends when the client closes its side or the read fails.
        while (test_sockets::Receive(connection, sink, sizeof sink) > 0) {
        }
    }
    test_sockets::Close(connection);
}

std::string Exchange(int port, const std::string& request) {
    test_sockets::Start();
    const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SendAll(fd, request);
        char buffer[4096];
        long n;
        // The end of the answer is known only by the server closing the connection, so a server
        // that keeps it open would hold this loop. A refused connection gives an empty answer.
        while ((n = test_sockets::Receive(fd, buffer, sizeof buffer)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    test_sockets::Close(fd);
    return answer;
}

}  // namespace service_test
