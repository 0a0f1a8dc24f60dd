#pragma once

#include <string>
#include <utility>

#include "core/pod_failure.h"

// A service operation's failure: 5001 (network or HTTP), 5002 (no usable answer) or 5005 (no
// serial number issued); the dialog for each belongs to the window. The cause holds the URL
// tried and the transport's reason, or what was wrong with the reply.
class EServiceError : public EPodFailure {
  public:
    explicit EServiceError(TErrorNumber Number, std::string Cause = {})
        : EPodFailure(Number, std::move(Cause)) {}
};
