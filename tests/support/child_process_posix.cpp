// The child processes on Linux: posix_spawn, pipes and waitpid.

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

// Runs a child with its three standard streams on pipes, while one thread moves the bytes and the
// caller's thread does the signalling and waiting. The constructor makes the pipes, spawns the
// child, closes the child's ends here and hands the other ends to Pump, which owns them from then
// on. Callers and Pump share the text buffers and flags under mutex_; changed_ announces output,
// and a byte in the wake pipe brings Pump out of poll after input or a stop was queued. The
// destructor kills and reaps a child that still runs, then joins the thread, and only then closes
// the wake pipe.
extern char** environ;

namespace testing_support {

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// This process's environment with the command's changes.
std::vector<std::string> ChildEnvironment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // A changed name is dropped here whether it is to be set or removed, so it cannot appear
        // twice: for "PATH=/bin" the text before '=' is looked up as "PATH".
        if (!changes.contains(std::string(text.substr(0, text.find('='))))) {
            entries.emplace_back(text);
        }
    }
    // A change without a value adds nothing, which after the loop above means the variable is
    // gone.
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

// The pointers lead into the strings themselves, so `texts` must outlive the result and not change
// meanwhile. The closing null marks the end, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The child starts with the signal dispositions and mask of a fresh process, whatever this
// one ignores or blocks (SIGPIPE, for one, is blocked in the pump thread).
int SpawnAttributes(posix_spawnattr_t& attributes) {
    if (int failed = posix_spawnattr_init(&attributes)) {
        return failed;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int failed = posix_spawnattr_setsigmask(&attributes, &none);
    if (!failed)
        failed = posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these two flags posix_spawn ignores the mask and the default set given above.
    if (!failed)
        failed =
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (failed)
        posix_spawnattr_destroy(&attributes);
    return failed;
}

// On 0 the caller must destroy `actions`; on an error number nothing is left to destroy. The
// actions run in the child before the program is executed, so a folder that does not exist makes
// the start fail. An empty folder keeps this process's own.
int FileActions(posix_spawn_file_actions_t& actions, int in, int out, int err,
                const std::string& folder) {
    if (int failed = posix_spawn_file_actions_init(&actions)) {
        return failed;
    }
    // The pipe ends are close-on-exec; dup2 gives the child copies without that flag.
    int failed = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (!failed)
        failed = posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (!failed)
        failed = posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    if (!failed && !folder.empty())
        failed = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (failed)
        posix_spawn_file_actions_destroy(&actions);
    return failed;
}

// Has no destructor: whoever holds the ends closes them. -1 stands for no end, so Close may be
// called on a pipe that was never opened, or twice.
struct Pipe {
    int read = -1, write = -1;
    bool Open(int flags = 0) {
        int ends[2];
        // Close-on-exec keeps these ends out of other children. A stray copy of a write end there
        // would keep the reader from seeing the end of the stream.
        if (pipe2(ends, O_CLOEXEC | flags) != 0)
            return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void Close() {
        CloseFd(read);
        CloseFd(write);
    }
};

}  // namespace

// A child that cannot be started is not an exception: startError_ holds the reason, the pipes are
// closed and no thread runs.
BackgroundChild::BackgroundChild(const Command& command) : program_(command.program) {
    Pipe in, out, err, wake;
    // Only this side's ends are non-blocking: the child's are other open files.
    const auto nonBlocking = [](int fd) {
        const int flags = fcntl(fd, F_GETFL);
        return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    };
    // Both wake ends are non-blocking: Pump drains the pipe until it is empty, and a caller must
    // not hang when it is full.
    if (!in.Open() || !out.Open() || !err.Open() || !wake.Open(O_NONBLOCK) ||
        !nonBlocking(in.write) || !nonBlocking(out.read) || !nonBlocking(err.read)) {
        startError_ = "cannot make a pipe: " + ErrorText(errno);
        in.Close(), out.Close(), err.Close(), wake.Close();
        return;
    }
    std::vector<std::string> arguments = {command.program};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environment = ChildEnvironment(command.environment);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The nesting destroys each spawn object only if its set-up succeeded.
    int failed = FileActions(actions, in.read, out.write, err.write, command.folder);
    if (!failed) {
        failed = SpawnAttributes(attributes);
        if (!failed) {
            // A name without a slash, such as "sh", is looked for in this process's PATH, even if
            // the command sets another one for the child. "/bin/sh" is taken as it is.
            const bool searchPath = command.program.find('/') == std::string::npos;
            failed = (searchPath ? posix_spawnp : posix_spawn)(
                &pid_, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
            posix_spawnattr_destroy(&attributes);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // The child has its own copies now. If out.write stayed open here, Pump would never see the
    // end of the output; if in.read did, writing to an ended child would not fail.
    CloseFd(in.read);
    CloseFd(out.write);
    CloseFd(err.write);
    // The spawn functions return the error number, so errno is not used. pid_ is set because its
    // value after a failed spawn is unspecified, and Started() relies on it.
    if (failed) {
        pid_ = -1;
        startError_ = "cannot start " + command.program + ": " + ErrorText(failed);
        in.Close(), out.Close(), err.Close(), wake.Close();
        return;
    }
    // All that Pump reads is set before the thread starts, so no lock is needed yet.
    wake_[0] = wake.read;
    wake_[1] = wake.write;
    pendingInput_ = command.input;
    pump_ = std::thread(&BackgroundChild::Pump, this, out.read, err.read, in.write);
}

BackgroundChild::~BackgroundChild() {
    // Waiting after SIGKILL leaves no zombie behind.
    if (Started() && !Reap(false)) {
        if (kill(pid_, SIGKILL) != 0)
            std::fprintf(stderr, "child_process: cannot kill %d: %s\n", pid_,
                         ErrorText(errno).c_str());
        Reap(true);
    }
    if (pump_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // Pump has to be told to stop even though the child is gone: it does not return when
            // the outputs end, and a grandchild may still hold them open.
            stop_ = true;
        }
        Wake();
        pump_.join();
    }
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

// True means there is nothing to wait for, which includes a child that never started. Without
// `block`, waitpid gives 0 for a running child and the result is false. Pump does not touch
// reaped_ or status_, so no lock is taken.
bool BackgroundChild::Reap(bool block) {
    if (reaped_ || !Started())
        return true;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        status_ = status;
        reaped_ = true;
    } else if (got < 0) {
        // Someone else reaped it (ECHILD): it has ended, how is not known.
        reaped_ = true;
    }
    return reaped_;
}

bool BackgroundChild::Running() {
    return !Reap(false);
}

// A child that ends between the check and the kill stays a zombie until it is reaped here, so its
// number still belongs to it.
void BackgroundChild::Signal(int number) {
    // Never once reaped: the number may belong to another process by now.
    if (!Reap(false) && kill(pid_, number) != 0) {
        throw std::runtime_error("cannot signal child " + std::to_string(pid_) + ": " +
                                 ErrorText(errno));
    }
}

void BackgroundChild::Terminate() {
    Signal(SIGTERM);
}

void BackgroundChild::Kill() {
    Signal(SIGKILL);
}

void BackgroundChild::Wake() {
    const char byte = 0;
    // A full wake pipe already holds a wake-up; nothing is lost then.
    if (wake_[1] >= 0 && write(wake_[1], &byte, 1) < 0 && errno != EAGAIN) {
        std::fprintf(stderr, "child_process: cannot wake the pipe reader: %s\n",
                     ErrorText(errno).c_str());
    }
}

// Only queues the text and returns. The wake-up is needed because Pump does not watch the input
// pipe while nothing is pending.
void BackgroundChild::WriteInput(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        pendingInput_.append(text);
    }
    Wake();
}

// Text queued earlier is still written: Pump closes the pipe only once pendingInput_ is empty.
void BackgroundChild::CloseInput() {
    {
        std::lock_guard lock(mutex_);
        closeInput_ = true;
    }
    Wake();
}

// Runs in its own thread for the child's life: reads both outputs as they come and writes the
// input as the child takes it, so neither side waits on a full pipe.
void BackgroundChild::Pump(int out, int err, int in) {
    // A child that ends without reading its input must fail the write, not kill this process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask belongs to this thread alone; the rest of the process keeps its handling of
    // SIGPIPE.
    if (const int failed = pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr)) {
        std::lock_guard lock(mutex_);
        err_ += "[child_process: cannot block SIGPIPE: " + ErrorText(failed) + "]\n";
    }
    const timespec noWait{0, 0};

    auto readInto = [this](int& fd, std::string& text, bool& ended) {
        char buffer[65536];
        // Read without the lock, which is taken only to store the result. End of file and a real
        // error both count as the end; CloseFd then sets the caller's variable to -1, and poll
        // skips such an entry.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        std::lock_guard lock(mutex_);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else {
            ended = true;
            CloseFd(fd);
        }
        changed_.notify_all();
    };

    for (;;) {
        bool wantsWrite = false;
        {
            // The lock is released before poll, so callers can queue input while this thread
            // sleeps.
            std::lock_guard lock(mutex_);
            if (stop_)
                break;
            if (in >= 0 && pendingInput_.empty() && closeInput_)
                CloseFd(in);
            wantsWrite = in >= 0 && !pendingInput_.empty();
        }
        // Room to write is asked for only with text pending; otherwise an idle input pipe would
        // make poll return at once, over and over.
        pollfd fds[4] = {{wake_[0], POLLIN, 0},
                         {out, POLLIN, 0},
                         {err, POLLIN, 0},
                         {wantsWrite ? in : -1, POLLOUT, 0}};
        if (poll(fds, 4, -1) < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            std::lock_guard lock(mutex_);
            err_ += "[child_process: poll failed: " + ErrorText(error) + "]\n";
            outEnded_ = errEnded_ = true;
            changed_.notify_all();
            break;
        }
        // Emptying the pipe folds several wake-ups into one turn; the flags are read again at the
        // top of the loop.
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        // When the last writer has gone and the pipe is empty, poll reports POLLHUP without
        // POLLIN; the read it leads to finds the end.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            readInto(out, out_, outEnded_);
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
            readInto(err, err_, errEnded_);
        if (fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) {
            std::lock_guard lock(mutex_);
            // Takes what fits and leaves the rest for the next turn: with 1048576 bytes pending
            // and 65536 taken, 983040 remain. The text cannot be empty here, as only this thread
            // removes any.
            const ssize_t put = write(in, pendingInput_.data(), pendingInput_.size());
            if (put > 0) {
                pendingInput_.erase(0, static_cast<std::size_t>(put));
            } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
                // EPIPE: the child no longer reads; the rest of the input has nowhere to go.
                pendingInput_.clear();
                CloseFd(in);
                // Taken while blocked, so that it is not delivered later.
                if (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno != EAGAIN)
                    err_ += "[child_process: SIGPIPE: " + ErrorText(errno) + "]\n";
            }
        }
    }
    CloseFd(out);
    CloseFd(err);
    CloseFd(in);
}

// Sets only the field that applies: "exit 3" gives exitCode 3, a child ended by SIGTERM gives
// signal 15, and the other field keeps its value.
void BackgroundChild::TakeExitStatus(ChildResult& result) const {
    if (!status_) {
        result.err += "[child_process: its exit status was taken by someone else]\n";
    } else if (WIFEXITED(*status_)) {
        result.exitCode = WEXITSTATUS(*status_);
    } else if (WIFSIGNALED(*status_)) {
        result.signal = WTERMSIG(*status_);
    }
}

// Stays true after the child has ended, since reaping does not reset pid_.
bool BackgroundChild::Started() const {
    return pid_ > 0;
}

pid_t BackgroundChild::Pid() const {
    return pid_;
}

void FindLibraryUnderSanitizer(Command& command, const std::string& LibraryFile) {
#if defined(__SANITIZE_ADDRESS__)
    // Replaces an inherited value rather than adding to it: "/a/b/x.so" gives "/a/b".
    command.environment["LD_LIBRARY_PATH"] =
        std::filesystem::path(LibraryFile).parent_path().string();
#else
    static_cast<void>(command);
    static_cast<void>(LibraryFile);
#endif
}

std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    // "/usr/bin:/bin" is cut at 0 to 8 and 9 to 13; start then becomes 14, past the size of 13,
    // and the loop ends. The first folder with an executable match wins.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::string HostPath(const std::string& path) {
    return path;
}

}  // namespace testing_support
