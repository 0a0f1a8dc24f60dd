// The service as a peer on the network sees it: the body limit whatever the framing, the Host
// check, connections that send nothing, the listen backlog, and a log that a request cannot
// write lines into.

#include "tests/support/podservice_test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using podservice_testing::Envelope;
using podservice_testing::InProcessService;
using podservice_testing::ResultText;

using podservice_testing::kTest;

// Speaks to an in-process service, largely over plain sockets, to check which requests it accepts,
// which connections it drops and what it logs. RawExchange sends request text exactly as built by
// Post, Chunked, Gzip and PaddedEnvelope, collects the reply until the server closes, and StatusOf
// reads the status from it. Plain sockets are needed because an HTTP client would choose framing
// and headers itself, and could not stop halfway through a request. Connect throws if it cannot
// connect; otherwise the caller owns the descriptor and has to close it.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot connect");
    }
    return fd;
}

// Whether the peer closed the connection within `limit`.
bool ClosedWithin(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is looked at again even if nothing
        // arrives.
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // Data sent before the close, such as an error reply, is read and dropped. A result of
            // 0 is an orderly close and -1 an error such as a reset; both count as closed.
            if (got <= 0)
                return true;
        }
    }
    return false;
}

// Sends the request bytes as they are (what is not taken once the server answers is dropped)
// and returns everything the server sent back until it closed.
std::string RawExchange(int port, const std::string& request) {
    const int fd = Connect(port);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // send may take only part of the data, so the loop goes on from where it stopped. Without
        // MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and end
        // the whole test process.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // After 30 seconds without data the exchange ends with what has arrived, so a server that
        // keeps the connection open cannot hang the test.
        if (::poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // A server that closes with part of the request unread can cause a reset, which ends the
        // loop like a normal close; the reply read so far is kept.
        if (got <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply;
}

// Gives 0 for an empty reply or one without a status line. The prefix has nine characters, so the
// three digits of the status start at index 9.
int StatusOf(const std::string& reply) {
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0;
}

// Writes each piece as its length in hexadecimal, the bytes and a line end, then the zero chunk
// that closes the body. "abcde" in chunks of 2 gives the lengths 2, 2, 1 and 0. The chunk size
// must not be 0, or the loop would not advance.
std::string Chunked(const std::string& body, std::size_t chunk) {
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string Gzip(const std::string& text) {
    z_stream z{};
    // The 31 is the largest window, 15, plus the 16 that makes zlib write a gzip header and
    // trailer.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound is the most the packed text can take, so one call with Z_FINISH has room for
    // all of it, and any result but Z_STREAM_END is an error.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Cuts off the unused part of the buffer.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// A connection test whose envelope is padded with blanks to `size` bytes: well-formed, so only
// its size can refuse it.
std::string PaddedEnvelope(std::size_t size) {
    std::string envelope = Envelope(kTest, {});
    const std::size_t end = envelope.rfind("</soapenv:Envelope>");
    // A size below that of the bare envelope adds nothing; the subtraction is unsigned and would
    // otherwise wrap round to a huge count.
    envelope.insert(end, std::string(size > envelope.size() ? size - envelope.size() : 0, ' '));
    return envelope;
}

// Each header passed in has to end with its own line break, because the one added after them is
// the blank line that ends the head.
std::string Post(const std::string& headers, const std::string& body) {
    return "POST /device.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + headers +
           "\r\n" + body;
}

TEST(ServiceHttp, EveryBodyOverOneMebibyteIsRefusedHoweverItIsFramed) {
    InProcessService service;
    // Four times the limit and half of it lie well to either side, so the cases do not depend on
    // the exact boundary.
    const std::string large = PaddedEnvelope(4 * podservice::kMaxRequestBytes);
    const std::string small = PaddedEnvelope(podservice::kMaxRequestBytes / 2);
    struct Case {
        const char* what;
        std::string request;
        bool accepted;
    };
    // In the gzip case Content-Length gives the packed size. The body is nearly all blanks and
    // shrinks to a small fraction, so only a limit on the unpacked bytes can refuse it.
    const std::vector<Case> cases = {
        {"length under the limit",
         Post("Content-Length: " + std::to_string(small.size()) + "\r\n", small), true},
        {"chunks under the limit", Post("Transfer-Encoding: chunked\r\n", Chunked(small, 65536)),
         true},
        {"length over the limit",
         Post("Content-Length: " + std::to_string(large.size()) + "\r\n", large), false},
        {"chunks over the limit", Post("Transfer-Encoding: chunked\r\n", Chunked(large, 65536)),
         false},
        {"gzip over the limit once unpacked",
         Post("Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Gzip(large).size()) +
                  "\r\n",
              Gzip(large)),
         false},
    };
    for (const Case& c : cases) {
        const std::string reply = RawExchange(service.Port(), c.request);
        if (c.accepted) {
            EXPECT_EQ(StatusOf(reply), 200) << c.what << ": " << reply.substr(0, 300);
            EXPECT_NE(reply.find("<return>TRUE</return>"), std::string::npos) << c.what;
        } else {
            // The refusal is a SOAP fault that blames the client, sent with status 500, so a SOAP
            // peer can read it like any other answer.
            EXPECT_EQ(StatusOf(reply), 500) << c.what << ": " << reply.substr(0, 300);
            EXPECT_NE(reply.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos)
                << c.what;
        }
    }
}

TEST(ServiceHttp, OnlyLoopbackNamesAndThePublicNameAreServed) {
    podservice::ServerOptions options;
    // Written with capitals while the request below uses small letters, so the comparison has to
    // ignore case.
    options.publicName = "Pods.Example";
    InProcessService service(options);
    struct Case {
        const char* host;  // nullptr: no Host header
        bool served;
    };
    // The refused names include near misses: a served name with something appended, a port that is
    // not a number, and a bracket left open. The port number is not compared, as 8731 and 1 both
    // pass on whatever port the service has.
    const std::vector<Case> cases = {
        {"127.0.0.1", true},
        {"127.0.0.1:8731", true},
        {"localhost", true},
        {"LOCALHOST:1", true},
        {"[::1]:8731", true},
        {"[::1]", true},
        {"pods.example:80", true},
        {"evil.example", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"pods.example.evil", false},
        {"localhost:http", false},
        {"[::1", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.host ? c.host : "(none)";
        // An empty name still sends a Host header with no value, while nullptr leaves the header
        // out; the two are separate cases.
        const std::string host = c.host ? std::string("Host: ") + c.host + "\r\n" : "";
        const std::string body = Envelope(kTest, {});
        const std::string soap =
            RawExchange(service.Port(), "POST /device.php HTTP/1.1\r\n" + host +
                                            "Content-Type: text/xml\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
        const std::string page = RawExchange(service.Port(), "GET / HTTP/1.1\r\n" + host + "\r\n");
        if (c.served) {
            EXPECT_EQ(StatusOf(soap), 200) << what;
            EXPECT_EQ(StatusOf(page), 200) << what;
            EXPECT_NE(page.find("name=\"password\""), std::string::npos) << what;
        } else {
            EXPECT_EQ(StatusOf(soap), 500) << what;
            EXPECT_NE(soap.find("SOAP-ENV:Client"), std::string::npos) << what;
            // The page is refused with a plain 400, and without the login form that a served name
            // receives.
            EXPECT_EQ(StatusOf(page), 400) << what;
            EXPECT_EQ(page.find("password"), std::string::npos) << what;
        }
    }
}

// Connections that send nothing, or stop in the middle of a request, each hold a worker.
struct SilentConnections {
    explicit SilentConnections(int port) {
        for (int i = 0; i < 40; ++i)
            silent.push_back(Connect(port));
        stalled = Connect(port);
        // The blank line that ends the head is missing, so the server has to go on waiting for the
        // rest.
        const std::string half = "POST /device.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // EXPECT and not ASSERT, because ASSERT returns from the function on failure, which a
        // constructor does not allow.
        EXPECT_EQ(::send(stalled, half.data(), half.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(half.size()));
    }
    ~SilentConnections() {
        for (int fd : silent)
            ::close(fd);
        ::close(stalled);
    }
    std::vector<int> silent;
    int stalled = -1;
};

// poll with no waiting time returns 0 if there is nothing to read. A close by the peer makes the
// socket readable just as data does, so 0 means the connection is open and unanswered.
bool StillOpen(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

TEST(ServiceHttp, SilentConnectionsDelayNoOther) {
    // Time-outs far longer than the test: a request that had to wait for one would find the
    // connections gone.
    podservice::ServerOptions options;
    options.idleTimeout = std::chrono::seconds(600);
    options.readTimeout = std::chrono::seconds(600);
    InProcessService service(options);
    // All 41 connections are made before the call, so they are already waiting when the request
    // arrives.
    const SilentConnections connections(service.Port());
    EXPECT_EQ(ResultText(service.Call(kTest, {}).body), "TRUE");
    for (int fd : connections.silent)
        EXPECT_TRUE(StillOpen(fd)) << "answered only once a silent connection was dropped";
    EXPECT_TRUE(StillOpen(connections.stalled));
}

TEST(ServiceHttp, SilentConnectionsDoNotStayOpen) {
    InProcessService service;
    const SilentConnections connections(service.Port());
    // Each check has its own 20 seconds, but the connections sit idle side by side, so the wait
    // for the first also counts towards the others.
    for (int fd : connections.silent)
        EXPECT_TRUE(ClosedWithin(fd, std::chrono::seconds(20))) << "a silent connection stays";
    EXPECT_TRUE(ClosedWithin(connections.stalled, std::chrono::seconds(20)))
        << "a stalled request stays";
}

// The listening socket is in this process; the kernel reports its backlog in TCP_INFO.
TEST(ServiceHttp, TheListenBacklogTakesABurstOfConnections) {
    InProcessService service;
    std::uint32_t backlog = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Each entry is named after the number of a descriptor that this process has open.
        const int fd = std::stoi(entry.path().filename().string());
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        // Skips everything but the IPv4 listening socket on the service's port. The first call
        // fails for descriptors that are not sockets, and the address family is checked before the
        // port is read as an IPv4 one.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != service.Port()) {
            continue;
        }
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength), 0);
        backlog = info.tcpi_sacked;  // a listening socket's maximum backlog
    }
    // If no descriptor matched, the value is still 0 and the check fails instead of passing
    // unnoticed.
    EXPECT_GE(backlog, 128u);
}

TEST(ServiceHttp, NothingARequestCarriesCanStartALineOfTheLog) {
    InProcessService service;
    httplib::Client client("127.0.0.1", service.Port());
    // The %0A decodes to a line feed, so a path logged as it came would start a new line reading
    // "podservice: FORGED". The next two requests carry terminal escapes, in the path and in the
    // Host header. A reply of any status will do.
    ASSERT_TRUE(client.Post("/%0Apodservice:%20FORGED", "", "text/xml"));
    ASSERT_TRUE(client.Post("/%1b%5b2J%0d", "", "text/xml"));
    ASSERT_TRUE(client.Get("/", {{"Host", "evil\x1b[31m.example"}}));
    const auto lines = service.LogLines();
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& line : lines) {
        for (char c : line) {
            // char may be signed, and then bytes from 0x80 up would be negative and count as
            // control characters without the cast.
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
        }
    }
    const auto logged = [&](const std::string& text) {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    // The doubled backslash stands for one, so the log holds the four characters \x0a where the
    // line feed was.
    EXPECT_TRUE(logged("POST /\\x0apodservice: FORGED"));
    EXPECT_TRUE(logged("POST /\\x1b[2J\\x0d"));
    EXPECT_TRUE(logged("Host evil\\x1b[31m.example"));
}

TEST(ServiceHttp, TheLogKeepsTextAndEscapesWhatATerminalWouldObey) {
    // A backslash is escaped too, so \x0a in the log cannot be text that a request spelled out
    // itself. Well-formed UTF-8 is kept, apart from control characters such as the two-byte CSI.
    // The bytes e0 80 8a would decode to 0x0a if overlong forms were accepted, and ed a0 80 to the
    // surrogate U+D800, so both are escaped byte by byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text: 200", "plain text: 200"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\nb\r\tc\x7f", "a\\x0ab\\x0d\\x09c\\x7f"},
        {"back\\slash", "back\\x5cslash"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},                    // the one-byte CSI, as UTF-8
        {"\xff\xc3", "\\xff\\xc3"},           // not UTF-8
        {"\xe0\x80\x8a", "\\xe0\\x80\\x8a"},  // an overlong line feed
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(podservice::EscapeForLog(text), expected) << expected;
}

}  // namespace
