/*
 * Puts a replaceable value in front of the system's data folder; an override holding an empty
 * string still counts as set.
 */
#include "platform/user_folders.h"

namespace platform {

namespace {
std::optional<std::string>& DataHomeOverride() {
    static std::optional<std::string> path;
    return path;
}
}  // namespace

std::string UserDataHome() {
    return DataHomeOverride() ? *DataHomeOverride() : SystemUserDataHome();
}

void OverrideUserDataHome(std::optional<std::string> path) {
    DataHomeOverride() = std::move(path);
}

}  // namespace platform
