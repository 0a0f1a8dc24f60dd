// One SOAP exchange through the client (SendSoapMessage: the envelope joined, the POST, the
// reply decoded, logged through the filter, cut out of its envelope) next to a plain libcurl
// POST of the same bytes on a fresh connection, as the client makes each exchange, against the
// same local peer.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/configuration.h"
#include "core/logfile.h"
#include "service/service_client.h"
#include "service/soap_transport.h"

namespace {

const char* const kReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<ns1:device_vXCheckDeviceSerialNumberResponse><return>true</return>"
    "</ns1:device_vXCheckDeviceSerialNumberResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The local peer both sides talk to, started once for the whole run.
class Peer {
  public:
    Peer() {
        server_.Post("/ws/device.php", [](const httplib::Request&, httplib::Response& reply) {
            reply.set_content(kReply, "text/xml; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("the benchmark's peer cannot listen on 127.0.0.1");
        // Bound and listening already: requests queue until the thread accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Peer() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ws"; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

Peer& ThePeer() {
    static Peer peer;
    return peer;
}

TStringList Request(const std::string& url) {
    return BuildEnvelope(url, "device_vXCheckDeviceSerialNumber",
                         {ParameterLine("device_model_name", "RM270"),
                          ParameterLine("serial_number", "RM2700000000042")});
}

// The client as the window runs it: a log at its default level in a temporary folder.
void BM_SendSoapMessage(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("soap-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TLogFile log("PodManager.log", folder.string() + "/");
    LogFile = &log;
    TSettings settings;
    settings.WSDLURL = ThePeer().Url();
    settings.DeviceFile = "device.php";
    TServiceClient client(settings, BuildUserAgent());
    const TStringList request = Request(settings.WSDLURL);
    for (auto _ : state) {
        if (client.SendSoapMessage(request, true) != "TRUE")
            state.SkipWithError("the client read no TRUE");
    }
    LogFile = nullptr;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SendSoapMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The same request by hand (headers and body as the client sends them, so that the peer
// answers alike, compression included): one easy handle, a fresh connection per POST, the
// body collected, nothing read out of it.
void BM_PlainCurlPost(benchmark::State& state) {
    const std::string url = ThePeer().Url() + "/device.php";
    const std::string body = JoinLines(Request(ThePeer().Url()));
    CURL* curl = curl_easy_init();
    const std::string userAgent = BuildUserAgent();
    curl_slist* headers = nullptr;
    for (const std::string& header :
         {std::string("Content-Type: text/xml"), "SOAPAction: " + ThePeer().Url(),
          std::string("Accept: */*"), std::string("Connection: close"), std::string("Expect:")})
        headers = curl_slist_append(headers, header.c_str());
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    for (auto _ : state) {
        reply.clear();
        if (curl_easy_perform(curl) != CURLE_OK || reply.find("true") == std::string::npos)
            state.SkipWithError("the plain POST failed");
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_PlainCurlPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
