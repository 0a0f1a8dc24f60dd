/*
 * Finds the per-user data folder from the environment or the account database, and creates folder
 * chains from the top down.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty variables look the same to the callers.
    return value ? value : "";
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // getpwuid_r: the environment may be scrubbed (cron, systemd units) while the account exists.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for "no fixed limit", hence the fallback size.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        // pw_dir points into `buffer`, so it is copied into the result before the buffer goes.
        return found->pw_dir;
    }
    return "";
}

}  // namespace

std::string SystemUserDataHome() {
    std::string xdg = Environment("XDG_DATA_HOME");
    // The XDG base-directory rules ignore relative values.
    if (!xdg.empty() && xdg.front() == '/') {
        while (xdg.size() > 1 && xdg.back() == '/')
            xdg.pop_back();
        return xdg;
    }
    std::string home = HomeFolder();
    if (home.empty()) {
        return "";
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A home of "/" gives "/.local/share", without a doubled slash.
    return (home == "/" ? "" : home) + "/.local/share";
}

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // The result can be ignored: if the parent is still missing, mkdir below fails.
        MakeFolders(path.substr(0, slash), mode);
    }
    // For "/a/b/" the recursion has already made "/a/b", so EEXIST counts as success.
    return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace platform
