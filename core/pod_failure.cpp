/*
 * Builds the numbered failure and reads its number and cause back from a caught exception, where a
 * dynamic_cast tells the numbered kind from the rest.
 */
#include "core/pod_failure.h"

#include <utility>

EPodFailure::EPodFailure(TErrorNumber Number, std::string Cause)
    : std::runtime_error(std::to_string(static_cast<int>(Number))),
      FNumber(Number),
      FCause(std::move(Cause)),
      FHasText(false) {}

EPodFailure::EPodFailure(const std::string& Text, TErrorNumber Number, std::string Cause)
    : std::runtime_error(Text), FNumber(Number), FCause(std::move(Cause)), FHasText(true) {}

std::string EPodFailure::Described() const {
    return FCause.empty() ? std::string(what()) : std::string(what()) + ": " + FCause;
}

int ShownErrorNumber(const std::exception& failure) {
    // The pointer form of the cast gives null for another type instead of throwing; a failure
    // copied into a plain std::exception would have lost its number.
    const auto* numbered = dynamic_cast<const EPodFailure*>(&failure);
    return numbered != nullptr ? numbered->Number() : static_cast<int>(TErrorNumber::DeviceCommand);
}

std::string DescribedFailure(const std::exception& failure) {
    const auto* numbered = dynamic_cast<const EPodFailure*>(&failure);
    return numbered != nullptr ? numbered->Described() : std::string(failure.what());
}
