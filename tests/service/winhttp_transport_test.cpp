// The WinHTTP transport where it differs from libcurl's: which headers go out, and failures
// checked by their class rather than by one WinHTTP's codes (wine's and Windows' differ).

#include <gtest/gtest.h>

#include "service/http_client.h"
#include "tests/support/closed_port.h"
#include "tests/service/http_failures.h"
#include "tests/support/test_peer.h"

// After winsock2.h, which the peer brings.
#include <winhttp.h>

namespace service_test {
namespace {

// Whether this system's WinHTTP decodes gzip: wine's refuses the option.
bool WinHttpDecompresses() {
    HINTERNET session = ::WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = ::WinHttpConnect(session, L"127.0.0.1", 80, 0);
    HINTERNET request = ::WinHttpOpenRequest(connection, L"POST", L"/", nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
    const bool accepted =
        ::WinHttpSetOption(request, WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof flags);
    ::WinHttpCloseHandle(request);
    ::WinHttpCloseHandle(connection);
    ::WinHttpCloseHandle(session);
    return accepted;
}

// The failure's message, or "" when the exchange did not fail.
std::string FailureOf(THttpClient& http, const std::string& url) {
    try {
        http.Post(url, "<x/>", "a");
    } catch (const EHttpError& e) {
        return e.what();
    }
    return "";
}

TEST(WinHttpTransport, SendsOnePostWithTheProgramsHeaders) {
    TestPeer peer([](const Received&) { return SoapReply("TRUE"); });
    THttpClient http;
    http.SetUserAgent("Mozilla/4.0 (compatible; Test 1.2.3.4) - 000123");
    const std::string body = "<a>\r\n" + std::string(3000, 'x') + "</a>\r\n";
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/svc/device.php?x=1", body, "http://h.example/svc"),
              SoapEnvelope("TRUE"));

    ASSERT_EQ(peer.Requests().size(), 1u);
    const Received r = peer.Requests()[0];
    EXPECT_EQ(r.raw.substr(0, r.raw.find("\r\n")), "POST /svc/device.php?x=1 HTTP/1.1");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(peer.Port()));
    EXPECT_EQ(r.Header("Content-Type"), "text/xml");
    EXPECT_EQ(r.Header("SOAPAction"), "http://h.example/svc");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; Test 1.2.3.4) - 000123");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Cookie"));
    // Asked for only where it is decoded.
    EXPECT_EQ(r.HasHeader("Accept-Encoding"), WinHttpDecompresses()) << r.Header("Accept-Encoding");
    EXPECT_NE(r.Header("Connection"), "Keep-Alive") << "one exchange per connection";
    // Exactly one of each.
    for (const char* name : {"User-Agent", "Accept", "Content-Type", "Host"}) {
        int count = 0;
        for (const auto& header : r.headers)
            count += _stricmp(header.first.c_str(), name) == 0;
        EXPECT_EQ(count, 1) << name;
    }
}

TEST(WinHttpTransport, FailuresFallInTheirClasses) {
    TestPeer peer(FailureRoutes);
    const std::string closed = "127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    const struct {
        std::string url;
        const char* starts;  // the class's words
        long code;           // for a status; 0 where the code is the system's own
    } cases[] = {
        {peer.BaseUrl() + "/500", "HTTP/1.1 500 Internal Server Error", 500},
        {peer.BaseUrl() + "/404", "HTTP/1.1 404 Not Found", 404},
        {peer.BaseUrl() + "/reset", "The connection was lost", 0},
        {"http://" + closed + "/device.php", "Could not connect to the server", 0},
        {"http://no-such-host.invalid/device.php", "Could not resolve the host name", 0},
        {"file:///etc/passwd", "The URL is not an http or https URL", 0},
        {"ftp://me:s3cret@127.0.0.1/x", "The URL is not an http or https URL", 0},
        // A peer that speaks no TLS.
        {"https://127.0.0.1:" + std::to_string(peer.Port()) + "/tls",
         "The secure connection failed", 0},
    };
    THttpClient http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            http.Post(c.url, "<x/>", "a");
            ADD_FAILURE() << "no failure";
        } catch (const EHttpError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.starts)) << e.what();
            // The message is logged as it stands.
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
            if (c.code != 0)
                EXPECT_EQ(e.ErrorCode(), c.code);
            else
                EXPECT_GT(e.ErrorCode(), 0);
        }
    }
    // A proxy nobody serves is a failure to connect, and says which.
    http.SetProxy({"127.0.0.1", testing_support::ClosedPort(), "", ""});
    const std::string viaProxy = FailureOf(http, peer.BaseUrl() + "/ok");
    EXPECT_TRUE(viaProxy.starts_with("Could not connect")) << viaProxy;
    EXPECT_NE(viaProxy.find("through the proxy 127.0.0.1:"), std::string::npos) << viaProxy;
    http.SetProxy({});
    // Last: the peer serves one connection at a time and is still sleeping afterwards.
    http.SetTimeoutMs(300);
    const std::string slow = FailureOf(http, peer.BaseUrl() + "/slow");
    EXPECT_TRUE(slow.starts_with("The exchange timed out")) << slow;
}

TEST(WinHttpTransport, FollowsFifteenRedirectionsAndNoMore) {
    // /hop/N answers with a redirection to /hop/N-1, by each form a Location can take;
    // /hop/0 answers.
    int port = 0;
    TestPeer peer([&port](const Received& r) {
        if (r.target == "/away")
            return HttpReply("302 Found", "", "Location: file:///etc/passwd\r\n");
        const int hop = std::stoi(r.target.substr(5));
        if (hop == 0)
            return SoapReply("TRUE");
        const std::string next = std::to_string(hop - 1);
        const std::string forms[] = {"/hop/" + next, next,
                                     "//127.0.0.1:" + std::to_string(port) + "/hop/" + next,
                                     "http://127.0.0.1:" + std::to_string(port) + "/hop/" + next};
        const char* statuses[] = {"301 Moved Permanently", "302 Found", "307 Temporary Redirect",
                                  "308 Permanent Redirect"};
        return HttpReply(statuses[hop % 4], "", "Location: " + forms[hop % 4] + "\r\n");
    });
    port = peer.Port();
    THttpClient http;
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/hop/15", "<x/>", "a"), SoapEnvelope("TRUE"));
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 16u);
    for (const Received& r : requests) {
        SCOPED_TRACE(r.target);
        // The request stays the same POST all the way.
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "<x/>");
    }
    const std::string tooMany = FailureOf(http, peer.BaseUrl() + "/hop/16");
    EXPECT_TRUE(tooMany.starts_with("Too many redirections")) << tooMany;
    const std::string away = FailureOf(http, peer.BaseUrl() + "/away");
    EXPECT_TRUE(away.starts_with("The URL is not an http or https URL")) << away;
}

TEST(WinHttpTransport, CapsTheReplySize) {
    TestPeer peer([](const Received& r) {
        return HttpReply("200 OK", std::string(std::stoul(r.target.substr(1)), 'z'));
    });
    THttpClient http;
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/300000", "<x/>", "a").size(), 300000u);
    http.SetMaxReplyBytes(1000);
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/1000", "<x/>", "a"), std::string(1000, 'z'));
    EXPECT_EQ(FailureOf(http, peer.BaseUrl() + "/1001"), "reply larger than 1000 bytes");
    EXPECT_EQ(FailureOf(http, peer.BaseUrl() + "/200000"), "reply larger than 1000 bytes");
    // The next exchange starts counting afresh.
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/999", "<x/>", "a"), std::string(999, 'z'));
}

// The settings' port applies only when the server names none.
TEST(WinHttpTransport, AProxyServerMayNameItsPort) {
    TestPeer proxy([](const Received&) { return SoapReply("TRUE"); });
    THttpClient http;
    // (Not the service's name: wine would take the proxy for none.)
    http.SetProxy(
        {"localhost:" + std::to_string(proxy.Port()), testing_support::ClosedPort(), "", ""});
    EXPECT_EQ(http.Post("http://127.0.0.1:9/device.php", "<x/>", "a"), SoapEnvelope("TRUE"));
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, "http://127.0.0.1:9/device.php");
}

// Only the system's store is trusted: a file of certificates is refused, not passed over.
TEST(WinHttpTransport, RefusesACertificatesFile) {
    TestPeer peer([](const Received&) { return SoapReply("TRUE"); });
    THttpClient http;
    http.SetTrustedCertificatesFile("C:\\ca.pem");
    const std::string failure = FailureOf(http, peer.BaseUrl() + "/device.php");
    EXPECT_NE(failure.find("system's certificate store"), std::string::npos) << failure;
    EXPECT_TRUE(peer.Requests().empty());
}

}  // namespace
}  // namespace service_test
