#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/configuration.h"
#include "service/http_transport.h"

// The HTTP client of the service operations. Each Post is one exchange on its own connection;
// the client keeps its settings (user agent, proxy) and the cookies it was given between
// exchanges, for as long as it lives. The exchange itself is its transport's.
class THttpClient {
  public:
    static constexpr long kDefaultTimeoutMs = 60000;
    static constexpr long kMaxRedirections = THttpTransport::kMaxRedirections;
    static constexpr std::size_t kDefaultMaxReplyBytes = 16u << 20;

    // On the platform's transport.
    THttpClient();
    explicit THttpClient(std::unique_ptr<THttpTransport> Transport);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void SetUserAgent(std::string UserAgent) { FUserAgent = std::move(UserAgent); }
    const std::string& UserAgent() const { return FUserAgent; }

    // Used only when Server is not empty; the port applies when Server names none.
    void SetProxy(const TProxySettings& Proxy) { FProxy = Proxy; }
    const TProxySettings& Proxy() const { return FProxy; }

    // The time an exchange may take as a whole, 60 s unless a test shortens it.
    void SetTimeoutMs(long TimeoutMs) { FTimeoutMs = TimeoutMs; }
    long TimeoutMs() const { return FTimeoutMs; }

    // The most a reply body may hold once decompressed, 16 MiB unless a test lowers it; a
    // larger one fails the exchange, so a small compressed reply cannot inflate without end.
    void SetMaxReplyBytes(std::size_t MaxReplyBytes) { FMaxReplyBytes = MaxReplyBytes; }
    std::size_t MaxReplyBytes() const { return FMaxReplyBytes; }

    // Certificates to trust in place of the system's store; empty means the system's store.
    // For tests against a local HTTPS peer.
    void SetTrustedCertificatesFile(std::string File) { FCaFile = std::move(File); }

    // POSTs `Body` as "text/xml" with SOAPAction `SoapAction` (no header when empty) and
    // returns the reply body, decompressed. Raises EHttpError.
    std::string Post(const std::string& Url, const std::string& Body,
                     const std::string& SoapAction);

  private:
    std::unique_ptr<THttpTransport> FTransport;  // keeps the cookies of the run
    std::string FUserAgent;
    TProxySettings FProxy;
    long FTimeoutMs = kDefaultTimeoutMs;
    std::size_t FMaxReplyBytes = kDefaultMaxReplyBytes;
    std::string FCaFile;
};
