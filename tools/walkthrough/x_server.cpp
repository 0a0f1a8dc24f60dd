#include "tools/walkthrough/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace walkthrough {

namespace {

void EndChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Xvfb ends at once on SIGTERM; one that does not gets SIGKILL after a grace period.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

}  // namespace

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::optional<TXServer> TXServer::Start(const std::string& program, int width, int height,
                                        int waitMs, std::string& why) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        why = std::string("no pipe for Xvfb: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The server writes its display number on this descriptor once it takes connections.
    constexpr int kReadyFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {program,     "-displayfd", std::to_string(kReadyFd),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        ::close(ready[0]);
        why = "cannot start " + program + ": " + std::strerror(spawned);
        return std::nullopt;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{ready[0], POLLIN, 0};
        const int polled = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        char chunk[32];
        const ssize_t got = polled > 0 ? ::read(ready[0], chunk, sizeof chunk) : 0;
        if (got <= 0) {
            ::close(ready[0]);
            EndChild(pid);
            why = polled == 0
                      ? program + " gave no display within " + std::to_string(waitMs / 1000) + " s"
                      : program + " ended before it took connections";
            return std::nullopt;
        }
        number.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    number.pop_back();
    return TXServer(pid, ":" + number);
}

TXServer::TXServer(TXServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)) {}

TXServer::~TXServer() {
    EndChild(pid_);
}

}  // namespace walkthrough
