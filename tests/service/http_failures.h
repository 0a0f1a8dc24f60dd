#pragma once

// What the transports' tests share: the peer's routes to each kind of failure, and the code a
// failed post carries.

#include <string>

#include "service/http_client.h"
#include "tests/support/test_peer.h"

namespace service_test {

// /500 and /404 answer with that status, /reset drops the connection unanswered, /slow answers
// after 1.5 s; anything else is a plain TRUE.
inline Reply FailureRoutes(const Received& r) {
    if (r.target == "/500")
        return HttpReply("500 Internal Server Error", SoapEnvelope("x"));
    if (r.target == "/404")
        return HttpReply("404 Not Found", "");
    if (r.target == "/reset")
        return Reply{"", true, 0};
    if (r.target == "/slow")
        return Reply{SoapReply("TRUE").raw, false, 1500};
    return SoapReply("TRUE");
}

// The error code of posting to `url`; 0 when the post succeeded.
inline long ErrorCodeOf(THttpClient& http, const std::string& url) {
    try {
        http.Post(url, "<x/>", "urn:a");
    } catch (const EHttpError& e) {
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace service_test
