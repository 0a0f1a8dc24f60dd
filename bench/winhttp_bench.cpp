// One connection-test-sized POST through the WinHTTP transport (THttpClient, a fresh connection
// per exchange, redirections followed by hand, the reply capped) next to a bare WinHTTP loop of
// the same bytes, also on a fresh connection each, against the same local test peer, in turns.
// Prints the median and mean time per exchange of each; run it under wine or on Windows:
//   winhttp_bench.exe [EXCHANGES]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "service/http_client.h"
#include "service/soap_transport.h"
#include "tests/support/test_peer.h"

// After winsock2.h, which the peer brings.
#include <winhttp.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kEnvelope =
    JoinLines(BuildEnvelope("http://127.0.0.1/svc", "device_vXConnectionTest", {}));

std::string BarePost(HINTERNET session, int port) {
    HINTERNET connection =
        ::WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
    HINTERNET request = ::WinHttpOpenRequest(connection, L"POST", L"/svc/device.php", nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
    ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive, sizeof noKeepAlive);
    const wchar_t* headers = L"Content-Type: text/xml\r\nSOAPAction: a\r\nAccept: */*\r\n";
    std::string body;
    if (::WinHttpSendRequest(
            request, headers, static_cast<DWORD>(-1), const_cast<char*>(kEnvelope.data()),
            static_cast<DWORD>(kEnvelope.size()), static_cast<DWORD>(kEnvelope.size()), 0) &&
        ::WinHttpReceiveResponse(request, nullptr)) {
        char buffer[16384];
        DWORD got = 0;
        while (::WinHttpReadData(request, buffer, sizeof buffer, &got) && got > 0)
            body.append(buffer, got);
    }
    ::WinHttpCloseHandle(request);
    ::WinHttpCloseHandle(connection);
    return body;
}

// The time of one exchange in milliseconds; a failed exchange ends the run.
template <typename Exchange>
double Time(const char* name, Exchange&& exchange) {
    const auto start = Clock::now();
    if (exchange().find("TRUE") == std::string::npos) {
        std::fprintf(stderr, "%s: an exchange failed\n", name);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    std::printf("%-18s %zu exchanges: median %.3f ms, mean %.3f ms\n", name, ms.size(),
                ms[ms.size() / 2], mean);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    service_test::TestPeer peer(
        [](const service_test::Received&) { return service_test::SoapReply("TRUE"); });
    const std::string url = peer.BaseUrl() + "/svc/device.php";

    THttpClient http;
    http.SetUserAgent("Mozilla/4.0 (compatible; bench)");
    HINTERNET session =
        ::WinHttpOpen(L"Mozilla/4.0 (compatible; bench)", WINHTTP_ACCESS_TYPE_NO_PROXY,
                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // One of each first, so that neither pays for loading WinHTTP.
    http.Post(url, kEnvelope, "a");
    BarePost(session, peer.Port());

    // Taken in turns, so that a busy machine weighs on both alike.
    std::vector<double> transport, bare;
    for (int i = 0; i < count; ++i) {
        transport.push_back(Time("transport", [&] { return http.Post(url, kEnvelope, "a"); }));
        bare.push_back(Time("bare loop", [&] { return BarePost(session, peer.Port()); }));
    }
    Report("WinHTTP transport", transport);
    Report("bare WinHTTP loop", bare);
    ::WinHttpCloseHandle(session);
    return 0;
}
