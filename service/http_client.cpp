/*
 * Hands each Post, with the client's current settings, to the transport it owns, and words the
 * error for an oversized reply.
 */
#include "service/http_client.h"

#include <stdexcept>
#include <utility>

THttpClient::THttpClient() : THttpClient(CreateHttpTransport()) {}

THttpClient::THttpClient(std::unique_ptr<THttpTransport> Transport)
    : FTransport(std::move(Transport)) {
    // Refused here because Post dereferences the transport unchecked.
    if (!FTransport) {
        throw std::invalid_argument("an HTTP client needs a transport");
    }
}

THttpClient::~THttpClient() = default;

std::string THttpClient::Post(const std::string& Url, const std::string& Body,
                              const std::string& SoapAction) {
    // The initializers are positional, so their order must match THttpExchange's members.
    return FTransport->Post(
        {Url, Body, SoapAction, FUserAgent, FProxy, FTimeoutMs, FMaxReplyBytes, FCaFile});
}

namespace {

// "16 MiB" for whole mebibytes, else the byte count.
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1u << 20;
    // Zero would also divide evenly, but reads "0 bytes"; 1572864 is one and a half mebibytes and
    // stays "1572864 bytes".
    if (bytes != 0 && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

EHttpError ReplyTooLarge(long ErrorCode, std::size_t MaxReplyBytes) {
    return EHttpError(ErrorCode, "reply larger than " + SizeText(MaxReplyBytes));
}
