/*
 * Runs an X server as a child process owned by a movable object. Start forks, execs the program
 * with a pipe's write end as its -displayfd, and blocks on the read end until a whole line with
 * the display number arrives or the deadline passes. A failed start leaves no child behind and
 * puts the reason in `why`; a good one hands the pid to the TXServer, whose destructor ends the
 * child. Start uses execv, which does not search PATH, so a bare program name goes through
 * FindInPath first.
 */
#include "tools/walkthrough/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace walkthrough {

namespace {

// The guard matters: kill with 0 or -1 would signal a whole process group or every process within
// reach, and a moved-from TXServer holds -1. The wait is 100 polls of 20 ms, about 2 s, and the
// last waitpid blocks so that no zombie stays.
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
        // With no further colon, find gives npos, cut here to the string's size. "/usr/bin:/bin"
        // (13 characters) gives ends 8 and 13, then start 14 stops the loop. An empty entry, even
        // after a trailing colon, means the current folder.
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
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {program,     "-displayfd", std::to_string(kReadyFd),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp"};
    // These pointers lead into the strings of `args`, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A walk that crashes takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent pid shows that case.
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // dup2 onto itself would keep the close-on-exec flag.
        const bool inPlace = ready[1] == kReadyFd && ::fcntl(kReadyFd, F_SETFD, 0) == 0;
        if ((!inPlace && ::dup2(ready[1], kReadyFd) < 0) || null < 0 ||
            ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Saved before close can overwrite it. The parent must close its write end, or a child that
    // dies early would never show as end of file on the pipe.
    const int forkError = errno;
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        why = "cannot start " + program + ": " + std::strerror(forkError);
        return std::nullopt;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The number may arrive in pieces, so only the newline ends it. An interrupted poll starts
    // again with the time left, not the full wait.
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
        // Covers timeout, error and end of file alike; `polled` of 0 tells the timeout from the
        // rest.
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
    // Drops the newline: "99\n" becomes display ":99".
    number.pop_back();
    return TXServer(pid, ":" + number);
}

// The source is left with -1, so its destructor does not end the server that the new object now
// owns.
TXServer::TXServer(TXServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)) {}

TXServer::~TXServer() {
    EndChild(pid_);
}

}  // namespace walkthrough
