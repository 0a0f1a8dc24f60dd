#include "tests/support/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace service_test {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

void SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Reads one request: headers up to the blank line, then Content-Length bytes of body.
bool ReadRequest(int fd, Received& request) {
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    while (true) {
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::size_t lineEnd = data.find("\r\n");
                std::string line = data.substr(0, lineEnd);
                std::size_t s1 = line.find(' ');
                std::size_t s2 = line.find(' ', s1 + 1);
                request.method = line.substr(0, s1);
                request.target = line.substr(s1 + 1, s2 - s1 - 1);
                std::size_t at = lineEnd + 2;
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
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) {
            request.raw = data.substr(0, headerEnd + 4 + contentLength);
            request.body = data.substr(headerEnd + 4, contentLength);
            return true;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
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

bool Received::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (Lower(header.first) == Lower(name)) {
            return true;
        }
    }
    return false;
}

Reply HttpReply(const std::string& status, const std::string& body,
                const std::string& extraHeaders) {
    return {"HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\n" + extraHeaders +
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                body,
            false, 0};
}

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
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) {
        throw std::runtime_error("socket failed");
    }
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

TestPeer::~TestPeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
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
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        ServeOne(connection);
    }
}

void TestPeer::ServeOne(int connection) {
    Received request;
    if (!ReadRequest(connection, request)) {
        ::close(connection);
        return;
    }
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    Reply reply = handler(request);
    if (reply.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    }
    if (reply.reset) {
        linger hard{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        SendAll(connection, reply.raw);
        ::shutdown(connection, SHUT_WR);
        // Let the client read to the end before the socket goes.
        char sink[256];
        while (::recv(connection, sink, sizeof sink, 0) > 0) {
        }
    }
    ::close(connection);
}

std::string Exchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SendAll(fd, request);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace service_test
