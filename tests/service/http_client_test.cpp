#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dynamic_library.h"
#include "service/http_client.h"
#include "tests/service/http_failures.h"
#include "tests/support/closed_port.h"
#include "tests/support/gzip.h"
#include "tests/support/test_peer.h"

namespace service_test {
namespace {

TEST(HttpClient, SendsOnePostWithTheProgramsHeaders) {
    TestPeer peer([](const Received&) { return SoapReply("TRUE"); });
    THttpClient http;
    http.SetUserAgent("Mozilla/4.0 (compatible; Test 1.2.3.4) - 000123");
    const std::string body = "<a>\r\n" + std::string(3000, 'x') + "</a>\r\n";
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/svc/device.php", body, "http://h.example/svc"),
              SoapEnvelope("TRUE"));

    ASSERT_EQ(peer.Requests().size(), 1u);
    const Received r = peer.Requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/svc/device.php");
    EXPECT_EQ(r.raw.substr(0, r.raw.find("\r\n")), "POST /svc/device.php HTTP/1.1");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(peer.Port()));
    EXPECT_EQ(r.Header("Content-Type"), "text/xml");
    EXPECT_EQ(r.Header("SOAPAction"), "http://h.example/svc");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; Test 1.2.3.4) - 000123");
    EXPECT_EQ(r.Header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Cookie"));
    EXPECT_EQ(r.headers.size(), 8u) << r.raw.substr(0, r.raw.find("\r\n\r\n"));
}

TEST(HttpClient, NoSoapActionHeaderWhenTheActionIsEmpty) {
    TestPeer peer([](const Received&) { return SoapReply("TRUE"); });
    THttpClient http;
    http.Post(peer.BaseUrl() + "/device.php", "<x/>", "");
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_FALSE(peer.Requests()[0].HasHeader("SOAPAction"));
}

TEST(HttpClient, DecodesACompressedReply) {
    const std::string envelope = SoapEnvelope(std::string(2000, 'z'));
    TestPeer peer([&](const Received&) {
        return HttpReply("200 OK", Gzip(envelope), "Content-Encoding: gzip\r\n");
    });
    THttpClient http;
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/device.php", "<x/>", "a"), envelope);
}

// What counts is the decoded size: a small gzip reply that inflates past the cap fails the
// exchange, however few bytes came over the wire.
TEST(HttpClient, ARepliesDecodedSizeIsCapped) {
    const std::string bomb = Gzip(std::string((16u << 20) + 1, '\0'));
    ASSERT_LT(bomb.size(), 64u << 10);
    TestPeer peer([&](const Received& r) {
        if (r.target == "/bomb")
            return HttpReply("200 OK", bomb, "Content-Encoding: gzip\r\n");
        const std::size_t length = std::stoul(r.target.substr(r.target.rfind('/') + 1));
        const std::string body(length, 'z');
        if (r.target.starts_with("/gzip/"))
            return HttpReply("200 OK", Gzip(body), "Content-Encoding: gzip\r\n");
        return HttpReply("200 OK", body);
    });
    const auto failure = [&](THttpClient& http, const std::string& target) -> std::string {
        try {
            http.Post(peer.BaseUrl() + target, "<x/>", "a");
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.ErrorCode(), 23) << target;  // CURLE_WRITE_ERROR
            return e.what();
        }
        return "";
    };

    THttpClient http;
    EXPECT_EQ(http.MaxReplyBytes(), 16u << 20);
    EXPECT_EQ(failure(http, "/bomb"), "reply larger than 16 MiB");

    http.SetMaxReplyBytes(1000);
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/gzip/1000", "<x/>", "a"), std::string(1000, 'z'));
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/plain/1000", "<x/>", "a"), std::string(1000, 'z'));
    EXPECT_EQ(failure(http, "/gzip/1001"), "reply larger than 1000 bytes");
    EXPECT_EQ(failure(http, "/plain/1001"), "reply larger than 1000 bytes");
    // The next exchange starts counting afresh.
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/plain/999", "<x/>", "a"), std::string(999, 'z'));
}

TEST(HttpClient, FailuresCarryTheStatusOrTheTransportError) {
    TestPeer peer(FailureRoutes);
    THttpClient http;
    EXPECT_EQ(ErrorCodeOf(http, peer.BaseUrl() + "/500"), 500);
    EXPECT_EQ(ErrorCodeOf(http, peer.BaseUrl() + "/404"), 404);
    EXPECT_EQ(ErrorCodeOf(http, peer.BaseUrl() + "/reset"), 56);  // CURLE_RECV_ERROR
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    EXPECT_EQ(ErrorCodeOf(http, closed + "/device.php"), 7);  // CURLE_COULDNT_CONNECT
    EXPECT_EQ(ErrorCodeOf(http, "http://no-such-host.invalid/device.php"), 6);
    EXPECT_EQ(ErrorCodeOf(http, "file:///etc/passwd"), 1);  // CURLE_UNSUPPORTED_PROTOCOL
    try {
        http.Post(peer.BaseUrl() + "/500", "<x/>", "a");
    } catch (const EHttpError& e) {
        EXPECT_STREQ(e.what(), "HTTP/1.1 500 Internal Server Error");
    }
    // Last: the peer serves one connection at a time and is still sleeping afterwards. The
    // short time-out only here, so that a busy machine fails none of the others.
    http.SetTimeoutMs(300);
    EXPECT_EQ(ErrorCodeOf(http, peer.BaseUrl() + "/slow"), 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_EQ(http.TimeoutMs(), 300);
    EXPECT_EQ(THttpClient().TimeoutMs(), 60000);
}

// libcurl is loaded by the first exchange: a client is made without it, and a library that
// is missing or is not libcurl fails that exchange with the loader's reason. Once the library
// is there, the next exchange goes out.
TEST(HttpClient, ALibcurlThatCannotBeLoadedFailsTheExchangeWithItsReason) {
    TestPeer peer([](const Received&) { return SoapReply("TRUE"); });
    const struct {
        const char* location;
        const char* reason;
    } cases[] = {
        {"/nonexistent/libcurl.so.4", "/nonexistent/libcurl.so.4: cannot open shared object file"},
        {"libm.so.6", "no curl_global_init in libcurl.so.4"},
    };
    for (const auto& c : cases) {
        platform::OverrideLibraryLocation("libcurl.so.4", c.location);
        THttpClient http;
        try {
            http.Post(peer.BaseUrl() + "/device.php", "<x/>", "a");
            ADD_FAILURE() << c.location << " was taken for libcurl";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.ErrorCode(), 2) << c.location;  // CURLE_FAILED_INIT
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("libcurl cannot be loaded: ")) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
        platform::OverrideLibraryLocation("libcurl.so.4", std::nullopt);
        EXPECT_EQ(http.Post(peer.BaseUrl() + "/device.php", "<x/>", "a"), SoapEnvelope("TRUE"))
            << c.location;
    }
    EXPECT_EQ(peer.Requests().size(), 2u);
}

TEST(HttpClient, FollowsFifteenRedirectionsAndNoMore) {
    // /hop/N answers with a redirection to /hop/N-1; /hop/0 answers.
    TestPeer peer([](const Received& r) {
        int hop = std::stoi(r.target.substr(5));
        if (hop == 0)
            return SoapReply("TRUE");
        return HttpReply("302 Found", "", "Location: /hop/" + std::to_string(hop - 1) + "\r\n");
    });
    THttpClient http;
    EXPECT_EQ(http.Post(peer.BaseUrl() + "/hop/15", "<x/>", "a"), SoapEnvelope("TRUE"));
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 16u);
    // The request stays the same POST all the way.
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().body, "<x/>");
    EXPECT_EQ(ErrorCodeOf(http, peer.BaseUrl() + "/hop/16"), 47);  // CURLE_TOO_MANY_REDIRECTS
}

TEST(HttpClient, KeepsCookiesForTheRun) {
    TestPeer peer([](const Received&) {
        return HttpReply("200 OK", SoapEnvelope("TRUE"), "Set-Cookie: session=abc123; Path=/\r\n");
    });
    THttpClient http;
    http.Post(peer.BaseUrl() + "/device.php", "<x/>", "a");
    http.Post(peer.BaseUrl() + "/device.php", "<x/>", "a");
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_FALSE(peer.Requests()[0].HasHeader("Cookie"));
    EXPECT_EQ(peer.Requests()[1].Header("Cookie"), "session=abc123");
    // Another client is another run.
    THttpClient other;
    other.Post(peer.BaseUrl() + "/device.php", "<x/>", "a");
    EXPECT_FALSE(peer.Requests()[2].HasHeader("Cookie"));
}

// A forwarding proxy: takes "POST http://host:port/path", sends it on as "POST /path".
class ForwardingProxy {
  public:
    ForwardingProxy()
        : peer_([](const Received& r) {
              const std::string prefix = "http://127.0.0.1:";
              if (r.target.rfind(prefix, 0) != 0) {
                  return HttpReply("400 Bad Request", "");
              }
              std::size_t slash = r.target.find('/', prefix.size());
              int port = std::stoi(r.target.substr(prefix.size(), slash - prefix.size()));
              std::string forwarded = r.method + " " + r.target.substr(slash) + " HTTP/1.1\r\n";
              for (const auto& [name, value] : r.headers) {
                  if (name != "Proxy-Authorization" && name != "Proxy-Connection") {
                      forwarded += name + ": " + value + "\r\n";
                  }
              }
              forwarded += "\r\n" + r.body;
              return Reply{Exchange(port, forwarded), false, 0};
          }) {}
    TestPeer& Peer() { return peer_; }

  private:
    TestPeer peer_;
};

TEST(HttpClient, GoesThroughTheProxyOnlyWhenAServerIsSet) {
    TestPeer service([](const Received&) { return SoapReply("TRUE"); });
    ForwardingProxy proxy;
    THttpClient http;
    // A proxy in the environment is not the program's setting.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    ::setenv("http_proxy", closed.c_str(), 1);
    http.SetProxy({"", proxy.Peer().Port(), "", ""});
    EXPECT_EQ(http.Post(service.BaseUrl() + "/svc/device.php", "<x/>", "a"), SoapEnvelope("TRUE"));
    ::unsetenv("http_proxy");
    EXPECT_EQ(proxy.Peer().Requests().size(), 0u);

#ifdef _WIN32
    // Wine's WinHTTP takes a proxy of the service's own host name for no proxy at all (it
    // compares the names, not the ports); a real proxy is another host.
    const std::string proxyHost = "localhost";
#else
    const std::string proxyHost = "127.0.0.1";
#endif
    http.SetProxy({proxyHost, proxy.Peer().Port(), "proxyuser", "proxy:pass"});
    EXPECT_EQ(http.Post(service.BaseUrl() + "/svc/device.php", "<y/>", "a"), SoapEnvelope("TRUE"));
    ASSERT_EQ(proxy.Peer().Requests().size(), 1u);
    const Received viaProxy = proxy.Peer().Requests()[0];
    EXPECT_EQ(viaProxy.target, service.BaseUrl() + "/svc/device.php");
    // Basic credentials: base64 of "proxyuser:proxy:pass".
    EXPECT_EQ(viaProxy.Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnByb3h5OnBhc3M=");
    ASSERT_EQ(service.Requests().size(), 2u);
    EXPECT_EQ(service.Requests()[1].body, "<y/>");

    // A proxy that refuses is a failure of the exchange.
    TestPeer refusing(
        [](const Received&) { return HttpReply("407 Proxy Authentication Required", ""); });
    http.SetProxy({proxyHost, refusing.Port(), "", ""});
    EXPECT_EQ(ErrorCodeOf(http, service.BaseUrl() + "/svc/device.php"), 407);
}

}  // namespace
}  // namespace service_test

namespace service_test {
namespace {

// The client's half of the seam: every setting reaches the transport with each exchange, the
// one the client lives with, and the transport's failure reaches the caller unchanged.
TEST(HttpTransportSeam, EachPostCarriesTheClientsSettingsAtThatTime) {
    struct Seen {
        std::string url, body, action, agent, server, user, password, certificates;
        int port = 0;
        long timeout = 0;
        std::size_t cap = 0;
    };
    class RecordingTransport final : public THttpTransport {
      public:
        explicit RecordingTransport(std::vector<Seen>& seen) : seen_(seen) {}
        std::string Post(const THttpExchange& e) override {
            seen_.push_back({e.Url, e.Body, e.SoapAction, e.UserAgent, e.Proxy.Server,
                             e.Proxy.UserName, e.Proxy.Password, e.TrustedCertificatesFile,
                             e.Proxy.Port, e.TimeoutMs, e.MaxReplyBytes});
            if (seen_.size() == 3)
                throw EHttpError(503, "HTTP/1.1 503 Service Unavailable");
            return "reply " + std::to_string(seen_.size());
        }

      private:
        std::vector<Seen>& seen_;
    };
    std::vector<Seen> seen;
    THttpClient http(std::make_unique<RecordingTransport>(seen));
    http.SetUserAgent("agent 1");
    EXPECT_EQ(http.Post("http://a/x", "<a/>", "urn:a"), "reply 1");

    TProxySettings proxy;
    proxy.Server = "proxy.lan";
    proxy.Port = 3128;
    proxy.UserName = "u";
    proxy.Password = "p";
    http.SetProxy(proxy);
    http.SetUserAgent("agent 2");
    http.SetTimeoutMs(250);
    http.SetMaxReplyBytes(1000);
    http.SetTrustedCertificatesFile("/tmp/ca.pem");
    EXPECT_EQ(http.Post("https://b/y", "<b/>", ""), "reply 2");
    try {
        http.Post("https://b/y", "<c/>", "urn:c");
        ADD_FAILURE() << "the transport's failure did not reach the caller";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.ErrorCode(), 503);
        EXPECT_STREQ(e.what(), "HTTP/1.1 503 Service Unavailable");
    }

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].url, "http://a/x");
    EXPECT_EQ(seen[0].body, "<a/>");
    EXPECT_EQ(seen[0].action, "urn:a");
    EXPECT_EQ(seen[0].agent, "agent 1");
    EXPECT_EQ(seen[0].server, "");
    EXPECT_EQ(seen[0].timeout, THttpClient::kDefaultTimeoutMs);
    EXPECT_EQ(seen[0].cap, THttpClient::kDefaultMaxReplyBytes);
    EXPECT_EQ(seen[0].certificates, "");
    EXPECT_EQ(seen[1].url, "https://b/y");
    EXPECT_EQ(seen[1].action, "");
    EXPECT_EQ(seen[1].agent, "agent 2");
    EXPECT_EQ(seen[1].server, "proxy.lan");
    EXPECT_EQ(seen[1].port, 3128);
    EXPECT_EQ(seen[1].user, "u");
    EXPECT_EQ(seen[1].password, "p");
    EXPECT_EQ(seen[1].timeout, 250);
    EXPECT_EQ(seen[1].cap, 1000u);
    EXPECT_EQ(seen[1].certificates, "/tmp/ca.pem");
    EXPECT_EQ(seen[2].body, "<c/>");
}

}  // namespace
}  // namespace service_test
