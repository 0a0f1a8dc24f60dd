#include "platform/user_folders.h"

namespace platform {

namespace {
std::optional<std::string>& Override() {
    static std::optional<std::string> path;
    return path;
}
}  // namespace

std::string UserDataHome() {
    return Override() ? *Override() : SystemUserDataHome();
}

void OverrideUserDataHome(std::optional<std::string> path) {
    Override() = std::move(path);
}

}  // namespace platform
