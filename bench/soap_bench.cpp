// One SOAP exchange through the client (SendSoapMessage: the envelope joined, the POST, the
// reply decoded, logged through the filter, cut out of its envelope) next to a plain libcurl
// POST of the same bytes on a fresh connection, as the client makes each exchange, for every
// operation the program sends, against the same running podservice. The client runs at
// DebugLevel 2 (the default) and at 3, where every request and reply is logged.
//
//   soap_bench [--podservice PATH] [Google Benchmark options]
//
// Run with --benchmark_enable_random_interleaving=true, so that the client and its baseline
// take turns and a busy machine slows both alike.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration.h"
#include "core/logfile.h"
#include "service/service_client.h"
#include "service/soap_transport.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSerial = "RM2700000000042";
constexpr const char* kModel = "RM270";
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw";

std::string ThePodservice = PODSERVICE_PATH;

// The requests as the operations build them.
TStringList CheckRequest(const std::string& url) {
    return BuildEnvelope(
        url, "device_vXCheckDeviceSerialNumber",
        {ParameterLine("device_model_name", kModel), ParameterLine("serial_number", kSerial)});
}

TStringList ConnectionTestRequest(const std::string& url) {
    return BuildEnvelope(url, "device_vXConnectionTest", {});
}

TStringList GenerateSerialRequest(const std::string& url) {
    return BuildEnvelope(url, "device_vXGeneratePodSerialNumber",
                         {ParameterLine("device_model_name", kModel)});
}

TStringList PairRequest(const std::string& url) {
    return BuildEnvelope(
        url, "device_vXPairDevice",
        {ParameterLine("site_id", "1"), ParameterLine("username", kUser),
         ParameterLine("password", kPassword), ParameterLine("device_model_name", kModel),
         ParameterLine("serial_number", kSerial), "<device_name></device_name>"});
}

TStringList MessagesRequest(const std::string& url) {
    return BuildEnvelope(url, "device_vXGetMessages",
                         {ParameterLine("site_id", "1"), ParameterLine("serial_number", kSerial),
                          ParameterLine("device_model_name", kModel)});
}

// Fifteen days of an RM270, as the upload sends them: 384 bytes of records each, in Base64.
TStringList UploadRequest(const std::string& url) {
    TStringList items;
    for (int day = 1; day <= 15; ++day) {
        const std::string date =
            "2026-11-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        std::string data;
        for (int i = 0; i < 512; ++i)
            data +=
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7 + day) %
                                                                                   64];
        items.insert(items.end(), {"<item>", "<fromDate>" + date + " 00:00:00</fromDate>",
                                   "<toDate>" + date + " 23:59:59</toDate>",
                                   "<data>" + data + "</data>", "</item>"});
    }
    return BuildEnvelope(
        url, "device_vXUploadDeciveData",
        {ParameterLine("serial_number", kSerial), ParameterLine("device_model_name", kModel),
         "<device_data_record_transport>", JoinLines(items), "</device_data_record_transport>",
         ParameterLine("pm_version", TLogFile::GetVersion(true))});
}

struct Operation {
    const char* name;
    TStringList (*request)(const std::string& url);
};

const Operation kOperations[] = {
    {"connection_test", ConnectionTestRequest}, {"serial_check", CheckRequest},
    {"new_serial", GenerateSerialRequest},      {"pairing", PairRequest},
    {"upload_15_days", UploadRequest},          {"messages", MessagesRequest},
};

// A folder of this run below `parent`.
fs::path RunFolder(const fs::path& parent) {
    return parent / ("soap-bench-" + std::to_string(getpid()));
}

// The service's database in memory where there is /dev/shm: its syncs on a shared disk would
// only add the disk's jitter to both sides.
fs::path ServiceFolder() {
    std::error_code error;
    return RunFolder(fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path());
}

// The podservice both sides talk to, with the account and the device paired: started once for
// the whole run, in a folder of its own; the client's log in another, on disk as the program's.
class Peer {
  public:
    Peer()
        : folder_(ServiceFolder()),
          logFolder_(RunFolder(fs::temp_directory_path())),
          database_((folder_ / "service.sqlite").string()) {
        fs::create_directories(folder_);
        fs::create_directories(logFolder_);
        server_ = std::make_unique<testing_support::BackgroundChild>(testing_support::Command{
            .program = ThePodservice,
            .arguments = {"serve", "--db", database_, "--listen", "127.0.0.1:0", "--port-file",
                          (folder_ / "port").string()}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string port;
        while (port.empty() && server_->Running() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(folder_ / "port");
            if (!std::getline(in, port) || in.eof())
                port.clear();
            if (port.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (port.empty())
            throw std::runtime_error("podservice did not start: " + server_->Stop().err);
        url_ = "http://127.0.0.1:" + port;
        // Added once the service has made its database.
        const auto added =
            testing_support::RunChild({.program = ThePodservice,
                                       .arguments = {"add-user", "--db", database_, kUser},
                                       .input = std::string(kPassword) + "\n"});
        if (added.exitCode != 0)
            throw std::runtime_error("podservice add-user failed: " + added.err);
        // The check and the upload need the device paired with the account.
        TSettings settings;
        settings.WSDLURL = url_;
        settings.DeviceFile = "device.php";
        TServiceClient client(settings, BuildUserAgent());
        if (client.SendSoapMessage(PairRequest(url_), true) != "TRUE")
            throw std::runtime_error("podservice did not pair the device");
    }
    ~Peer() {
        server_->Stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::remove_all(logFolder_, ignored);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    const std::string& Url() const { return url_; }
    const fs::path& LogFolder() const { return logFolder_; }

  private:
    fs::path folder_;
    fs::path logFolder_;
    std::string database_;
    std::unique_ptr<testing_support::BackgroundChild> server_;
    std::string url_;
};

Peer& ThePeer() {
    static Peer peer;
    return peer;
}

std::string Expected(const char* operation) {
    // A new serial is a different number every time, and no message is due: any result will do.
    return std::strcmp(operation, "new_serial") == 0 || std::strcmp(operation, "messages") == 0
               ? std::string()
               : "TRUE";
}

// The client as the program runs it: a log in a temporary folder, at `level`.
void SendSoapMessage(benchmark::State& state, const Operation& operation, int level) {
    const Peer& peer = ThePeer();
    TLogFile log("PodManager.log", peer.LogFolder().string() + "/");
    LogFile = &log;
    const int previousLevel = DBG_LVL;
    DBG_LVL = level;
    TSettings settings;
    settings.WSDLURL = peer.Url();
    settings.DeviceFile = "device.php";
    TServiceClient client(settings, BuildUserAgent());
    const TStringList request = operation.request(settings.WSDLURL);
    const std::string expected = Expected(operation.name);
    for (auto _ : state) {
        const std::string result = client.SendSoapMessage(request, true);
        if (!expected.empty() && result != expected) {
            state.SkipWithError("the client read no TRUE");
            break;
        }
    }
    DBG_LVL = previousLevel;
    LogFile = nullptr;
    // A log of thousands of requests at DEBUG: each run starts a new one.
    std::error_code ignored;
    fs::remove(peer.LogFolder() / "PodManager.log", ignored);
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The same request by hand (headers and body as the client sends them, so that the peer
// answers alike, compression included): one easy handle, a fresh connection per POST, the
// body collected, nothing read out of it.
void PlainCurlPost(benchmark::State& state, const Operation& operation) {
    const Peer& peer = ThePeer();
    const std::string url = peer.Url() + "/device.php";
    const std::string body = JoinLines(operation.request(peer.Url()));
    CURL* curl = curl_easy_init();
    const std::string userAgent = BuildUserAgent();
    curl_slist* headers = nullptr;
    for (const std::string& header :
         {std::string("Content-Type: text/xml"), "SOAPAction: " + peer.Url(),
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
    // An empty result may come as an empty element.
    const std::string expected =
        Expected(operation.name).empty() ? "<return" : "<return>" + Expected(operation.name);
    for (auto _ : state) {
        reply.clear();
        if (curl_easy_perform(curl) != CURLE_OK || reply.find(expected) == std::string::npos) {
            state.SkipWithError("the plain POST failed");
            break;
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

void Register() {
    for (const Operation& operation : kOperations) {
        for (int level : {2, 3}) {
            benchmark::RegisterBenchmark(("SendSoapMessage/" + std::string(operation.name) +
                                          "/level:" + std::to_string(level))
                                             .c_str(),
                                         [&operation, level](benchmark::State& state) {
                                             SendSoapMessage(state, operation, level);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(
            ("PlainCurlPost/" + std::string(operation.name)).c_str(),
            [&operation](benchmark::State& state) { PlainCurlPost(state, operation); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Our own option first; Google Benchmark takes the rest.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--podservice") == 0 && i + 1 < argc)
            ThePodservice = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::cerr << "soap_bench: libcurl could not be initialised\n";
        return 1;
    }
    try {
        ThePeer();
    } catch (const std::exception& e) {
        std::cerr << "soap_bench: " << e.what() << "\n";
        return 1;
    }
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
