// The HTTP transport on libcurl: one easy handle for the life of the transport, so that its
// cookie engine keeps the cookies of the run. libcurl, and the TLS stack under it, are loaded
// when the first request goes out: a tray program that idles all day should not pay their
// start-up and their pages for nothing.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/dynamic_library.h"
#include "service/http_transport.h"

namespace {

// libcurl's ABI, the same name since 2006.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// The entry points this transport calls, typed by libcurl's own declarations.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// A library that cannot be loaded, or lacks an entry point, fails the exchange like any other
// failure of the HTTP stack, with the loader's reason.
EHttpError CannotLoad(const std::string& why) {
    return EHttpError(CURLE_FAILED_INIT, std::string("libcurl cannot be loaded: ") + why);
}

template <typename Function>
void Resolve(const platform::DynamicLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.Symbol(name));
    if (!function) {
        throw CannotLoad(std::string("no ") + name + " in " + kCurlLibrary);
    }
}

// The library's entry points for a transport. Loading it again costs only a look-up once it
// is in the process; libcurl's global state is set up once, and tried again after a failure.
CurlApi LoadCurl() {
    std::string error;
    const std::unique_ptr<platform::DynamicLibrary> library =
        platform::DynamicLibrary::Load(kCurlLibrary, error);
    if (!library) {
        throw CannotLoad(error);
    }
    CurlApi api{};
    Resolve(*library, "curl_global_init", api.global_init);
    Resolve(*library, "curl_easy_init", api.easy_init);
    Resolve(*library, "curl_easy_cleanup", api.easy_cleanup);
    Resolve(*library, "curl_easy_setopt", api.easy_setopt);
    Resolve(*library, "curl_easy_perform", api.easy_perform);
    Resolve(*library, "curl_easy_getinfo", api.easy_getinfo);
    Resolve(*library, "curl_easy_strerror", api.easy_strerror);
    Resolve(*library, "curl_slist_append", api.slist_append);
    Resolve(*library, "curl_slist_free_all", api.slist_free_all);
    static std::once_flag once;
    std::call_once(once, [&api] {
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw CannotLoad("curl_global_init failed");
        }
    });
    return api;
}

struct ExchangeState {
    std::string body;
    std::string statusLine;  // of the last response: the one after the redirections
    std::size_t maxBody = 0;
    bool tooLarge = false;
};

// libcurl hands over the body already decompressed, so this counts what the reply inflates to.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    ExchangeState& state = *static_cast<ExchangeState*>(user);
    const std::size_t length = size * count;
    if (length > state.maxBody - state.body.size()) {
        state.tooLarge = true;
        return 0;  // a short count makes libcurl abort the transfer
    }
    state.body.append(data, length);
    return length;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    // Only the status lines are kept: the other header lines are not copied.
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        static_cast<ExchangeState*>(user)->statusLine = line;
    }
    return size * count;
}

struct HeaderList {
    const CurlApi& curl;
    curl_slist* list = nullptr;
    ~HeaderList() { curl.slist_free_all(list); }
    void Add(const std::string& header) {
        curl_slist* grown = curl.slist_append(list, header.c_str());
        if (!grown) {
            throw std::bad_alloc();
        }
        list = grown;
    }
};

// Every option but the cookie engine is set for every exchange, so nothing of an earlier
// exchange carries over into the next one. (curl_easy_reset would do that too, but it drops
// the cookie engine with the cookies of the run.)
void Check(const CurlApi& curl, CURLcode code, const char* option) {
    if (code != CURLE_OK) {
        throw EHttpError(
            code, std::string("libcurl refused ") + option + ": " + curl.easy_strerror(code));
    }
}

class CurlTransport final : public THttpTransport {
  public:
    CurlTransport() = default;
    ~CurlTransport() override {
        if (FCurl) {
            FApi->easy_cleanup(FCurl);
        }
    }
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::string Post(const THttpExchange& Exchange) override;

  private:
    // The library and the handle of the run, both from the first exchange.
    CURL* Handle();
    std::optional<CurlApi> FApi;
    CURL* FCurl = nullptr;
};

CURL* CurlTransport::Handle() {
    if (FCurl) {
        return FCurl;
    }
    if (!FApi) {
        FApi = LoadCurl();
    }
    const CurlApi& curl = *FApi;
    CURL* handle = curl.easy_init();
    if (!handle) {
        throw EHttpError(CURLE_FAILED_INIT, "libcurl could not create a handle");
    }
    // Cookies for the run: the engine is switched on once, for the life of the handle.
    const CURLcode code = curl.easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    if (code != CURLE_OK) {
        curl.easy_cleanup(handle);
        throw EHttpError(code, std::string("libcurl refused cookies: ") + curl.easy_strerror(code));
    }
    FCurl = handle;
    return FCurl;
}

std::string CurlTransport::Post(const THttpExchange& Exchange) {
    CURL* curl = Handle();
    const CurlApi& api = *FApi;
    const auto setopt = api.easy_setopt;
    const TProxySettings& proxy = Exchange.Proxy;
    HeaderList headers{api};
    headers.Add("Content-Type: text/xml");
    if (!Exchange.SoapAction.empty()) {
        headers.Add("SOAPAction: " + Exchange.SoapAction);
    }
    headers.Add("Accept: */*");
    // One exchange per connection, and no 100-continue round trip that a plain peer would
    // have to know about.
    headers.Add("Connection: close");
    headers.Add("Expect:");

    ExchangeState state;
    state.maxBody = Exchange.MaxReplyBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Check(api, setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer), "ERRORBUFFER");
    Check(api, setopt(curl, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
    Check(api, setopt(curl, CURLOPT_URL, Exchange.Url.c_str()), "URL");
    // Only the web: a configured URL must never read a local file or speak another protocol.
    Check(api, setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS_STR");
    Check(api, setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "REDIR_PROTOCOLS_STR");
    Check(api, setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1), "HTTP_VERSION");
    Check(api, setopt(curl, CURLOPT_POST, 1L), "POST");
    Check(api, setopt(curl, CURLOPT_POSTFIELDS, Exchange.Body.data()), "POSTFIELDS");
    Check(api,
          setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Exchange.Body.size())),
          "POSTFIELDSIZE_LARGE");
    Check(api, setopt(curl, CURLOPT_HTTPHEADER, headers.list), "HTTPHEADER");
    Check(api, setopt(curl, CURLOPT_USERAGENT, Exchange.UserAgent.c_str()), "USERAGENT");
    Check(api, setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate"), "ACCEPT_ENCODING");
    Check(api, setopt(curl, CURLOPT_FOLLOWLOCATION, 1L), "FOLLOWLOCATION");
    Check(api, setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirections), "MAXREDIRS");
    // A SOAP request stays a POST when the endpoint has moved.
    Check(api,
          setopt(curl, CURLOPT_POSTREDIR,
                 static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302)),
          "POSTREDIR");
    Check(api, setopt(curl, CURLOPT_TIMEOUT_MS, Exchange.TimeoutMs), "TIMEOUT_MS");
    Check(api, setopt(curl, CURLOPT_FORBID_REUSE, 1L), "FORBID_REUSE");
    Check(api, setopt(curl, CURLOPT_FRESH_CONNECT, 1L), "FRESH_CONNECT");
    Check(api, setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
    Check(api, setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
    if (!Exchange.TrustedCertificatesFile.empty()) {
        Check(api, setopt(curl, CURLOPT_CAINFO, Exchange.TrustedCertificatesFile.c_str()),
              "CAINFO");
        Check(api, setopt(curl, CURLOPT_CAPATH, nullptr), "CAPATH");
    }
    // An empty proxy string also keeps libcurl from taking one from the environment: the
    // configured settings alone decide.
    Check(api, setopt(curl, CURLOPT_PROXY, proxy.Server.c_str()), "PROXY");
    const bool viaProxy = !proxy.Server.empty();
    const bool proxyLogin = viaProxy && (!proxy.UserName.empty() || !proxy.Password.empty());
    Check(api, setopt(curl, CURLOPT_PROXYPORT, viaProxy ? static_cast<long>(proxy.Port) : 0L),
          "PROXYPORT");
    // Null puts the option back to "none", so a login of an earlier exchange never lingers.
    Check(api, setopt(curl, CURLOPT_PROXYUSERNAME, proxyLogin ? proxy.UserName.c_str() : nullptr),
          "PROXYUSERNAME");
    Check(api, setopt(curl, CURLOPT_PROXYPASSWORD, proxyLogin ? proxy.Password.c_str() : nullptr),
          "PROXYPASSWORD");
    Check(api, setopt(curl, CURLOPT_WRITEFUNCTION, OnBody), "WRITEFUNCTION");
    Check(api, setopt(curl, CURLOPT_WRITEDATA, &state), "WRITEDATA");
    Check(api, setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader), "HEADERFUNCTION");
    Check(api, setopt(curl, CURLOPT_HEADERDATA, &state), "HEADERDATA");

    // The buffers and the header list die with this call; the next Post sets them all again
    // before anything reads them.
    CURLcode code = api.easy_perform(curl);
    // The error buffer lives on this stack frame; the handle must not keep pointing at it.
    // (Setting a pointer option to null cannot fail.)
    static_cast<void>(setopt(curl, CURLOPT_ERRORBUFFER, nullptr));
    if (code == CURLE_WRITE_ERROR && state.tooLarge) {
        throw ReplyTooLarge(code, Exchange.MaxReplyBytes);
    }
    if (code != CURLE_OK) {
        std::string message = errorBuffer[0] ? errorBuffer : api.easy_strerror(code);
        throw EHttpError(code, message);
    }
    long status = 0;
    Check(api, api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), "RESPONSE_CODE");
    if (status >= 400) {
        throw EHttpError(status, state.statusLine.empty() ? "HTTP status " + std::to_string(status)
                                                          : state.statusLine);
    }
    return std::move(state.body);
}

}  // namespace

std::unique_ptr<THttpTransport> CreateHttpTransport() {
    return std::make_unique<CurlTransport>();
}
