// The HTTPS half of the client's tests, against cpp-httplib's TLS server: Linux only, where
// OpenSSL is there to build that peer.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "service/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "tests/service/http_failures.h"
#include "tests/support/test_peer.h"

namespace service_test {
namespace {

// A self-signed certificate for 127.0.0.1, made with the openssl program.
class SelfSignedCertificate {
  public:
    explicit SelfSignedCertificate(const std::string& folder)
        : cert_(folder + "/cert.pem"), key_(folder + "/key.pem") {
        const testing_support::ChildResult made = testing_support::RunChild(
            {.program = "openssl",
             .arguments = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                           key_, "-out", cert_}});
        ok_ = made.exitCode == 0;
        error_ = made.err;
    }
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    const std::string& Cert() const { return cert_; }
    const std::string& Key() const { return key_; }

  private:
    std::string cert_, key_;
    bool ok_ = false;
    std::string error_;
};

TEST(HttpClient, VerifiesTheServersCertificate) {
    testing_support::TempHome home;
    SelfSignedCertificate certificate(home.Root());
    ASSERT_TRUE(certificate.Ok()) << "openssl could not make a certificate: "
                                  << certificate.Error();
    httplib::SSLServer server(certificate.Cert().c_str(), certificate.Key().c_str());
    ASSERT_TRUE(server.is_valid());
    server.Post("/device.php", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(SoapEnvelope("TRUE"), "text/xml");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/device.php";

    THttpClient http;
    EXPECT_EQ(ErrorCodeOf(http, url), 60);  // CURLE_PEER_FAILED_VERIFICATION
    http.SetTrustedCertificatesFile(certificate.Cert());
    EXPECT_EQ(http.Post(url, "<x/>", "a"), SoapEnvelope("TRUE"));

    server.stop();
    serving.join();
}

}  // namespace
}  // namespace service_test
