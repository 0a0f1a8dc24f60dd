#pragma once

// The one interface between THttpClient and the HTTP stack below it. Each implementation lives
// in one file of its own (http_transport_curl.cpp: libcurl; http_transport_winhttp.cpp:
// WinHTTP); the client and everything above it never ask which one they talk to.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/configuration.h"

// A failure of the network or HTTP layer: connection refused or reset, name not resolved,
// time-out, proxy refusal, status 400 and above, too many redirections, a reply over the size
// cap. ErrorCode is the HTTP status for a status failure and the HTTP stack's own error number
// otherwise (libcurl's CURLcode; WinHTTP's or the system's error code, whose value differs
// between Windows and wine: its class is in the message).
class EHttpError : public std::runtime_error {
  public:
    EHttpError(long ErrorCode, const std::string& Message)
        : std::runtime_error(Message), FErrorCode(ErrorCode) {}
    long ErrorCode() const { return FErrorCode; }

  private:
    long FErrorCode;
};

// One POST and every setting it is sent with; the references live for the call.
struct THttpExchange {
    const std::string& Url;
    const std::string& Body;        // sent as "text/xml"
    const std::string& SoapAction;  // the SOAPAction header; none when empty
    const std::string& UserAgent;
    const TProxySettings& Proxy;  // used only when Server is not empty; Port when Server names none
    long TimeoutMs;               // for the exchange as a whole
    std::size_t MaxReplyBytes;    // of the body once decompressed
    // In place of the system's store; "" for that. WinHTTP trusts only the system's store and
    // fails an exchange that names a file.
    const std::string& TrustedCertificatesFile;
};

// What every implementation does for each Post: only http and https (also when redirected),
// HTTP/1.1, one fresh connection closed afterwards, no "Expect: 100-continue", the headers
// "Content-Type: text/xml", SOAPAction, "Accept: */*" and the user agent, gzip and deflate
// accepted and decoded where the stack can decode them (wine's WinHTTP cannot, and then they
// are not asked for), up to 15 redirections with a POST staying a POST, the server's
// certificate and name verified, no proxy taken from the environment, and the cookies of
// earlier exchanges sent again for as long as the transport lives.
class THttpTransport {
  public:
    static constexpr long kMaxRedirections = 15;

    virtual ~THttpTransport() = default;
    // The reply body, decompressed. Raises EHttpError.
    virtual std::string Post(const THttpExchange& Exchange) = 0;
};

// The platform's transport.
std::unique_ptr<THttpTransport> CreateHttpTransport();

// The failure of a reply whose body grows past `MaxReplyBytes`: "reply larger than 16 MiB".
EHttpError ReplyTooLarge(long ErrorCode, std::size_t MaxReplyBytes);
