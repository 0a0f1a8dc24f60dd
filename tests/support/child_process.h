#pragma once

// The programs under test, run as child processes: started with posix_spawn and no shell in
// between, standard output and error captured apart through pipes, and a time limit that ends
// a hung child instead of the whole test run. A Windows test program under wine starts the
// host's Unix programs the same way (child_process_windows.cpp tells how).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// Long enough for any of our programs under the sanitizers on a busy machine; it only exists
// so that a child that hangs fails its test instead of blocking the run.
inline constexpr std::chrono::milliseconds kChildTimeLimit = std::chrono::seconds(60);

// Changes to this process's environment for a child: NAME set to a value, or removed.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

struct Command {
    std::string program{};  // a path; a name without a slash is looked up in PATH
    std::vector<std::string> arguments{};
    EnvironmentChanges environment{};
    // Standard input: this text, then its end. A background child's input stays open after it
    // until CloseInput.
    std::string input{};
    std::string folder{};  // the working folder, as this process names it; empty: this process's
    std::chrono::milliseconds timeLimit = kChildTimeLimit;  // for RunChild
};

struct ChildResult {
    int exitCode = -1;      // -1 when it did not exit by itself
    int signal = 0;         // the signal that ended it; 0 when it exited
    bool timedOut = false;  // still running at its time limit, and killed
    std::string out;
    // What it printed on standard error, followed by a line of ours when it could not be
    // started or was killed at its time limit, so that a test's message shows why.
    std::string err;
};

// Runs `command` to its end, or kills it at its time limit.
ChildResult RunChild(const Command& command);

// A program of the build that loads the driver library by name finds it through its RUNPATH.
// Under ASan it does not: the sanitizer intercepts dlopen, so the loader looks at the
// sanitizer's RUNPATH instead (google/sanitizers#1219). There the child is pointed at
// `LibraryFile`'s folder; the plain build keeps checking the RUNPATH.
void FindLibraryUnderSanitizer(Command& command, const std::string& LibraryFile);

// A child that runs beside the test (a server, a second instance of a program) until it ends by
// itself, is stopped, or the object goes: then it is killed. What it prints is collected as it
// comes, so it never blocks on a full pipe. One thread uses the object.
class BackgroundChild {
  public:
    explicit BackgroundChild(const Command& command);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    bool Started() const;
    // Its process number; under wine the Unix one, -1 until it is known.
    pid_t Pid() const;
    bool Running();

    // Under wine the whole input goes to the child at its start: more input later throws.
    void WriteInput(std::string_view text);
    void CloseInput();
    // SIGTERM or SIGKILL; nothing once it has ended. Throws when the signal cannot be sent.
    void Terminate();
    void Kill();

    // Waits up to `limit` for the end and for the rest of what it printed. When it is still
    // running then, `timedOut` is set and the child left as it is.
    ChildResult Wait(std::chrono::milliseconds limit = kChildTimeLimit);
    // SIGTERM and Wait; a child still running at `limit` is killed, with `timedOut` set.
    ChildResult Stop(std::chrono::milliseconds limit = kChildTimeLimit);
    // The next line of standard output without its line feed; nullopt when the output ended or
    // nothing came within `limit`.
    std::optional<std::string> NextLine(std::chrono::milliseconds limit = kChildTimeLimit);
    // Everything printed so far.
    std::string Out() const;
    std::string Err() const;

  private:
    bool Reap(bool block);
    void Signal(int number);
    // The exit code or signal of a child that has ended, into `result`.
    void TakeExitStatus(ChildResult& result) const;

    std::string program_;
    std::string startError_;
    bool reaped_ = false;
#ifdef _WIN32
    void Pump();

    // The folder of the shell that runs the child: its input, its output and error, its Unix
    // process number and its exit status are files there. Its Windows and its Unix path.
    std::string control_, hostControl_;
    bool started_ = false;
    mutable pid_t pid_ = -1;
    std::optional<int> status_;  // the shell's $? for the child
#else
    void Pump(int out, int err, int in);
    void Wake();

    pid_t pid_ = -1;
    std::optional<int> status_;  // as waitpid gave it; none when it was lost
    int wake_[2] = {-1, -1};     // tells the pump thread that there is input or an end
    std::string pendingInput_;
    bool closeInput_ = false;
#endif

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    std::size_t nextLine_ = 0;
    bool outEnded_ = false, errEnded_ = false;
    bool stop_ = false;
    std::thread pump_;
};

// The full path of the program `name` in PATH; nullopt when it is not installed.
std::optional<std::string> FindProgram(const std::string& name);

// The host program that the environment variable `variable` names (scripts/windows-check names
// the host's podservice and podsim to the Windows test programs); throws when it names none.
std::string ProgramNamedBy(const char* variable);

// A path of this process's file system as the programs it starts name it: the same path on
// Linux; under wine, for the host's Unix programs, the Unix path. Throws when there is none.
std::string HostPath(const std::string& path);

// Asks `done` every 50 ms until it holds or `limit` has passed; whether it held. For what
// another process does, which no signal of ours tells.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// How long a test gives a program it started (PodManager, a tool) to get where it should: far
// longer than it takes, so that only a program that never gets there fails.
inline constexpr std::chrono::milliseconds kProgramDeadline{20000};

// WaitUntil with kProgramDeadline.
inline bool WaitForProgram(const std::function<bool()>& done) {
    return WaitUntil(done, kProgramDeadline);
}

// A command line written in a test, split into arguments at blanks; a '...' group keeps
// blanks inside one argument and a backslash takes the next character as it is, as in the
// shell, so that Quoted text comes back whole. Nothing else is interpreted.
std::vector<std::string> Words(std::string_view line);
// `text` as one word for Words.
std::string Quoted(std::string_view text);
// Arguments as a failure message shows them: separated by blanks, not quoted.
std::string Joined(const std::vector<std::string>& arguments);

}  // namespace testing_support
