// The HTTP transport on WinHTTP. One session handle lives as long as the transport, since
// WinHTTP keeps the cookies of a run in its session; it is opened again only when the proxy
// changes, because wine honours a proxy only when WinHttpOpen is given it. Redirections are
// followed here rather than by WinHTTP, so that a POST stays a POST, only http and https are
// followed, and the count is the one every transport keeps.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "device/orv_device.h"
#include "platform/text_windows.h"
#include "service/http_transport.h"

namespace {

// The classes a failure falls in, whatever code this WinHTTP gives for it (wine and Windows
// differ: a silent server is 10060 on one, 12002 on the other).
const char* CategoryOf(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Could not resolve the host name";
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case WSAECONNREFUSED:
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
            return "Could not connect to the server";
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
        case ERROR_TIMEOUT:
            return "The exchange timed out";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return "The secure connection failed or the server's certificate is not trusted";
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return "The connection was lost before a whole answer came";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_WINHTTP_INVALID_URL:
            return "The URL is not an http or https URL";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "Too many redirections";
        default:
            return "The HTTP exchange failed";
    }
}

// `what` names the step, and the proxy when the exchange goes through one: a refused or
// unknown proxy shows as the connection or name failure it is.
EHttpError Failure(DWORD code, const std::string& what) {
    return EHttpError(static_cast<long>(code), std::string(CategoryOf(code)) + " (WinHTTP error " +
                                                   std::to_string(code) + " in " + what + ")");
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HINTERNET handle) : FHandle(handle) {}
    ~Handle() { Reset(); }
    Handle(Handle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            FHandle = std::exchange(other.FHandle, nullptr);
        }
        return *this;
    }
    HINTERNET get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }

  private:
    void Reset() {
        // Closing a handle that WinHTTP gave cannot fail in a way the caller could mend.
        if (FHandle != nullptr)
            static_cast<void>(::WinHttpCloseHandle(FHandle));
        FHandle = nullptr;
    }
    HINTERNET FHandle = nullptr;
};

// The time left of the exchange as a whole; WinHTTP's time-outs bound each step only.
class Deadline {
  public:
    explicit Deadline(long timeoutMs)
        : FEnd(::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 1)) {}
    // At least 1: WinHTTP reads 0 as "no time-out".
    int RemainingMs(const std::string& what) const {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= FEnd)
            throw Failure(ERROR_WINHTTP_TIMEOUT, what);
        const ULONGLONG left = FEnd - now;
        return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    }

  private:
    ULONGLONG FEnd;
};

struct UrlParts {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathAndQuery;
};

// The URL stays out of the failures: it may carry a password, and the messages are logged.
UrlParts Crack(const std::string& url) {
    const std::wstring wide = platform::WideText(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts))
        throw Failure(::GetLastError(), "reading the URL");
    // Only the web: a configured URL must never speak another protocol.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        throw Failure(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "reading the URL");
    UrlParts out;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out.port = parts.nPort;
    out.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    out.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A fragment is the browser's, never the server's.
    if (const std::size_t hash = out.pathAndQuery.find(L'#'); hash != std::wstring::npos)
        out.pathAndQuery.erase(hash);
    if (out.pathAndQuery.empty())
        out.pathAndQuery = L"/";
    if (out.host.empty())
        throw Failure(ERROR_WINHTTP_INVALID_URL, "reading the URL");
    return out;
}

bool HasScheme(const std::string& reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = reference[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
        if (!letter && !other)
            return false;
    }
    return true;
}

// A Location against the URL it came from: absolute, from the authority ("//h/p"), from the
// root ("/p") or beside the current path ("p"). Dot segments are left to the server.
std::string Resolve(const std::string& base, const std::string& location) {
    if (HasScheme(location))
        return location;
    const std::size_t schemeEnd = base.find("://");
    const std::size_t authority = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    if (location.starts_with("//"))
        return base.substr(0, authority - 2) + location;
    const std::size_t pathStart = std::min(base.find_first_of("/?#", authority), base.size());
    if (location.starts_with("/"))
        return base.substr(0, pathStart) + location;
    const std::size_t pathEnd = std::min(base.find_first_of("?#", pathStart), base.size());
    const std::size_t lastSlash = base.rfind('/', pathEnd == 0 ? 0 : pathEnd - 1);
    if (lastSlash == std::string::npos || lastSlash < pathStart)
        return base.substr(0, pathStart) + "/" + location;
    return base.substr(0, lastSlash + 1) + location;
}

bool IsRedirection(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header of the response as text; empty when it has none.
std::wstring QueryHeader(HINTERNET request, DWORD query) {
    DWORD bytes = 0;
    static_cast<void>(::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX,
                                            WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                                            WINHTTP_NO_HEADER_INDEX));
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0)
        return L"";
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                               WINHTTP_NO_HEADER_INDEX))
        return L"";
    value.resize(bytes / sizeof(wchar_t));
    return value;
}

std::string ProxyText(const TProxySettings& proxy) {
    if (proxy.Server.empty())
        return "";
    // A server that names its own port keeps it ("host:port", "[v6]:port").
    const std::size_t colon = proxy.Server.rfind(':');
    const std::size_t bracket = proxy.Server.rfind(']');
    const bool bracketed = proxy.Server.starts_with("[");
    const bool namesPort =
        colon != std::string::npos && (bracketed ? bracket != std::string::npos && colon > bracket
                                                 : proxy.Server.find(':') == colon);
    return namesPort ? proxy.Server : proxy.Server + ":" + std::to_string(proxy.Port);
}

// "user:password" in Base64 with its "=" fill.
std::string BasicCredentials(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    std::string text = EncodeBase64(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()));
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

class WinHttpTransport final : public THttpTransport {
  public:
    std::string Post(const THttpExchange& Exchange) override;

  private:
    HINTERNET Session(const std::string& proxy);
    // One request on a connection of its own; the redirection's target in `location` when the
    // answer is one, else the body.
    std::string PostOnce(const THttpExchange& exchange, const std::string& url,
                         const Deadline& deadline, std::string& location);

    Handle FSession;
    std::string FSessionProxy;
    bool FDecompressionChecked = false;
    bool FDecompression = false;
};

HINTERNET WinHttpTransport::Session(const std::string& proxy) {
    if (FSession && proxy == FSessionProxy)
        return FSession.get();
    const std::wstring proxyWide = platform::WideText(proxy);
    // NO_PROXY rather than the default: the configured settings alone decide, never the
    // system's or the environment's. The user agent goes with each request.
    Handle session(::WinHttpOpen(
        L"", proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxyWide.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        throw Failure(::GetLastError(), "WinHttpOpen");
    FSession = std::move(session);
    FSessionProxy = proxy;
    FDecompressionChecked = false;
    return FSession.get();
}

std::string WinHttpTransport::Post(const THttpExchange& Exchange) {
    if (!Exchange.TrustedCertificatesFile.empty()) {
        // WinHTTP verifies against the system's store only; trusting a file's certificates
        // would need a verification of our own, after the request had already gone out.
        throw EHttpError(ERROR_NOT_SUPPORTED,
                         "WinHTTP trusts only the system's certificate store, not " +
                             Exchange.TrustedCertificatesFile);
    }
    const Deadline deadline(Exchange.TimeoutMs);
    std::string url = Exchange.Url;
    for (long redirections = 0;; ++redirections) {
        std::string location;
        std::string body = PostOnce(Exchange, url, deadline, location);
        if (location.empty())
            return body;
        if (redirections == kMaxRedirections)
            throw Failure(
                ERROR_WINHTTP_REDIRECT_FAILED,
                "following more than " + std::to_string(kMaxRedirections) + " redirections");
        url = Resolve(url, location);
    }
}

std::string WinHttpTransport::PostOnce(const THttpExchange& exchange, const std::string& url,
                                       const Deadline& deadline, std::string& location) {
    const UrlParts parts = Crack(url);
    const std::string proxy = ProxyText(exchange.Proxy);
    const std::string via = proxy.empty() ? "" : " through the proxy " + proxy;
    HINTERNET session = Session(proxy);

    Handle connection(::WinHttpConnect(session, parts.host.c_str(), parts.port, 0));
    if (!connection)
        throw Failure(::GetLastError(), "WinHttpConnect" + via);
    Handle request(::WinHttpOpenRequest(connection.get(), L"POST", parts.pathAndQuery.c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request)
        throw Failure(::GetLastError(), "WinHttpOpenRequest");
    const auto setOption = [&](DWORD option, DWORD value, const char* name) {
        if (!::WinHttpSetOption(request.get(), option, &value, sizeof value))
            throw Failure(::GetLastError(), std::string("WinHttpSetOption ") + name);
    };
    setOption(WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER,
              "REDIRECT_POLICY");
    // One exchange per connection.
    setOption(WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_KEEP_ALIVE, "DISABLE_FEATURE");
    // gzip and deflate where this WinHTTP decodes them (it then asks for them itself); wine's
    // refuses the option, and then no Accept-Encoding goes out.
    if (!FDecompressionChecked) {
        DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
        FDecompression =
            ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof flags);
        FDecompressionChecked = true;
    } else if (FDecompression) {
        setOption(WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_ALL, "DECOMPRESSION");
    }
    // Each step gets what is left of the exchange; the receive-response time-out is the one
    // that bounds a server that accepts and never answers.
    const auto bound = [&](const char* step) {
        const int left = deadline.RemainingMs(step);
        if (!::WinHttpSetTimeouts(request.get(), left, left, left, left))
            throw Failure(::GetLastError(), "WinHttpSetTimeouts");
        setOption(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(left),
                  "RECEIVE_RESPONSE_TIMEOUT");
    };
    bound("sending the request");

    std::string headers;
    const TProxySettings& settings = exchange.Proxy;
    if (!proxy.empty() && (!settings.UserName.empty() || !settings.Password.empty())) {
        // Basic, with the first request: the proxy need not ask first. A plain request goes
        // to the proxy whole, so the header does (wine sends no credentials before a
        // challenge); through the tunnel of an https request it would reach the service, so
        // there WinHTTP gives them to the proxy itself.
        if (parts.secure) {
            const std::wstring user = platform::WideText(settings.UserName);
            const std::wstring password = platform::WideText(settings.Password);
            if (!::WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY,
                                         WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(),
                                         nullptr))
                throw Failure(::GetLastError(), "WinHttpSetCredentials");
        } else {
            headers += "Proxy-Authorization: Basic " +
                       BasicCredentials(settings.UserName, settings.Password) + "\r\n";
        }
    }

    headers += "Content-Type: text/xml\r\n";
    if (!exchange.SoapAction.empty())
        headers += "SOAPAction: " + exchange.SoapAction + "\r\n";
    headers += "Accept: */*\r\n";
    if (!exchange.UserAgent.empty())
        headers += "User-Agent: " + exchange.UserAgent + "\r\n";
    const std::wstring headersWide = platform::WideText(headers);
    const DWORD bodySize = static_cast<DWORD>(exchange.Body.size());
    if (!::WinHttpSendRequest(request.get(), headersWide.c_str(),
                              static_cast<DWORD>(headersWide.size()),
                              const_cast<char*>(exchange.Body.data()), bodySize, bodySize, 0))
        throw Failure(::GetLastError(), "WinHttpSendRequest" + via);
    bound("waiting for the answer");
    if (!::WinHttpReceiveResponse(request.get(), nullptr))
        throw Failure(::GetLastError(), "WinHttpReceiveResponse" + via);

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                               WINHTTP_NO_HEADER_INDEX))
        throw Failure(::GetLastError(), "reading the status");
    if (IsRedirection(status)) {
        location = platform::Utf8Text(QueryHeader(request.get(), WINHTTP_QUERY_LOCATION));
        if (!location.empty())
            return "";
    }
    if (status >= 400) {
        std::string version = platform::Utf8Text(QueryHeader(request.get(), WINHTTP_QUERY_VERSION));
        const std::string reason =
            platform::Utf8Text(QueryHeader(request.get(), WINHTTP_QUERY_STATUS_TEXT));
        throw EHttpError(static_cast<long>(status), (version.empty() ? "HTTP/1.1" : version) + " " +
                                                        std::to_string(status) +
                                                        (reason.empty() ? "" : " " + reason));
    }

    // WinHTTP hands over the body decoded, so this counts what the reply inflates to.
    std::string body;
    char buffer[64 * 1024];
    while (true) {
        bound("reading the answer");
        DWORD got = 0;
        if (!::WinHttpReadData(request.get(), buffer, sizeof buffer, &got))
            throw Failure(::GetLastError(), "WinHttpReadData" + via);
        if (got == 0)
            return body;
        if (got > exchange.MaxReplyBytes - body.size())
            throw ReplyTooLarge(ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW, exchange.MaxReplyBytes);
        body.append(buffer, got);
    }
}

}  // namespace

std::unique_ptr<THttpTransport> CreateHttpTransport() {
    return std::make_unique<WinHttpTransport>();
}
