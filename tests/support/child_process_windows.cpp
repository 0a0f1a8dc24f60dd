// The child processes of a Windows test program under wine: the host's Unix programs
// (podservice, podsim). Wine starts a Unix program from CreateProcessW, but gives back no process
// to wait for, no exit code, and no standard error; so each child runs inside a small shell
// that takes its input from a file, writes its output and error into files, and leaves its Unix
// process number and, at its end, its exit status beside them. A thread reads the files as they
// grow, as the pipes are read on Linux.

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/text_windows.h"
#include "tests/support/child_process.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// The shell's script. $1 is the control folder; the environment changes follow ("NAME=value"
// to set, "-NAME" to remove) up to "--", then the program and its arguments. A file appears
// whole: it is written under another name first.
constexpr const char kRunner[] = R"(d=$1; shift
while [ "$1" != -- ]; do
    case $1 in -*) unset "${1#-}" ;; *) export "$1" ;; esac
    shift
done
shift
if ! command -v "$1" >/dev/null 2>&1; then
    echo "no such program" >"$d/nostart.new" && mv "$d/nostart.new" "$d/nostart"
    exit
fi
"$@" <"$d/in" >"$d/out" 2>"$d/err" &
c=$!
echo "$c" >"$d/pid.new" && mv "$d/pid.new" "$d/pid"
wait "$c"
echo "$?" >"$d/status.new" && mv "$d/status.new" "$d/status"
)";

constexpr const wchar_t kShell[] = L"/bin/sh";
constexpr auto kPollPause = std::chrono::milliseconds(10);
// How long the shell may take to tell the child's number, or to see its end after SIGKILL.
constexpr auto kShellTime = std::chrono::seconds(20);

// An argument as the C runtime (and wine, for a Unix program) splits a command line.
std::wstring CommandLineArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& arguments) {
    std::wstring line = CommandLineArgument(kShell);
    for (const std::string& argument : arguments)
        line += L" " + CommandLineArgument(platform::WideText(argument));
    return line;
}

// Starts the Unix command; wine tells whether it could be started, nothing more.
std::string StartUnix(const std::vector<std::string>& arguments, const std::string& folder) {
    std::wstring line = CommandLine(arguments);
    const std::wstring where = platform::WideText(folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, folder.empty() ? nullptr : where.c_str(), &startup,
                          &process)) {
        return platform::SystemErrorText(::GetLastError());
    }
    // For a Unix program wine makes no process or thread object and leaves the handles and
    // numbers in `process` as they were on its own stack: they name nothing of the child, and
    // closing them would close handles of this process that the values happen to match.
    return "";
}

// What a file holds from `done` on; nothing when it is not there (yet).
std::string ReadFrom(const fs::path& file, std::size_t done) {
    std::string text;
    std::FILE* in = ::_wfopen(file.c_str(), L"rb");
    if (in == nullptr)
        return text;
    if (std::fseek(in, static_cast<long>(done), SEEK_SET) == 0) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, got);
    }
    std::fclose(in);
    return text;
}

// Reads on from where the last call stopped; true when it read anything.
bool ReadOn(const fs::path& file, std::size_t& done, std::string& text) {
    const std::string more = ReadFrom(file, done);
    done += more.size();
    text += more;
    return !more.empty();
}

std::optional<long long> NumberIn(const fs::path& file) {
    const std::string text = ReadFrom(file, 0);
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

BackgroundChild::BackgroundChild(const Command& command) : program_(command.program) {
    std::string pattern = (fs::temp_directory_path() / "pod-child-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        startError_ = "cannot make a folder for " + command.program;
        return;
    }
    control_ = pattern;
    try {
        hostControl_ = HostPath(control_);
    } catch (const std::exception& error) {
        startError_ = "cannot start " + command.program + ": " + error.what();
        return;
    }
    std::FILE* input = ::_wfopen((fs::path(control_) / "in").c_str(), L"wb");
    const bool written =
        input != nullptr &&
        std::fwrite(command.input.data(), 1, command.input.size(), input) == command.input.size();
    if (input == nullptr || std::fclose(input) != 0 || !written) {
        startError_ = "cannot write the input of " + command.program;
        return;
    }
    std::vector<std::string> arguments = {"-c", kRunner, "sh", hostControl_};
    for (const auto& [name, value] : command.environment)
        arguments.push_back(value ? name + "=" + *value : "-" + name);
    arguments.emplace_back("--");
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    const std::string failed = StartUnix(arguments, command.folder);
    if (!failed.empty()) {
        startError_ = "cannot start " + command.program + ": " + failed;
        return;
    }
    // The shell finds the program or leaves a note that it did not.
    const fs::path nostart = fs::path(control_) / "nostart";
    const fs::path pid = fs::path(control_) / "pid";
    WaitUntil([&] { return fs::exists(nostart) || fs::exists(pid); }, kShellTime);
    if (fs::exists(nostart) || !fs::exists(pid)) {
        startError_ = "cannot start " + command.program +
                      (fs::exists(nostart) ? ": no such program" : ": its shell did not run it");
        return;
    }
    pid_ = static_cast<pid_t>(NumberIn(pid).value_or(-1));
    started_ = true;
    pump_ = std::thread(&BackgroundChild::Pump, this);
}

BackgroundChild::~BackgroundChild() {
    if (started_ && !Reap(false)) {
        try {
            Kill();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child_process: %s\n", error.what());
        }
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kShellTime, [this] { return status_.has_value(); }))
            std::fprintf(stderr, "child_process: %s did not end on SIGKILL\n", program_.c_str());
    }
    if (pump_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        pump_.join();
    }
    std::error_code failed;
    if (!control_.empty() && (fs::remove_all(control_, failed), failed)) {
        std::fprintf(stderr, "child_process: cannot remove %s: %s\n", control_.c_str(),
                     failed.message().c_str());
    }
}

bool BackgroundChild::Started() const {
    return started_;
}

pid_t BackgroundChild::Pid() const {
    return pid_;
}

bool BackgroundChild::Reap(bool block) {
    if (reaped_ || !started_)
        return true;
    std::unique_lock lock(mutex_);
    if (block)
        changed_.wait(lock, [this] { return status_.has_value(); });
    reaped_ = status_.has_value();
    return reaped_;
}

bool BackgroundChild::Running() {
    return !Reap(false);
}

void BackgroundChild::Signal(int number) {
    if (Reap(false))
        return;
    // A Unix kill, whose own result wine does not give back: the child's end tells.
    const std::string failed = StartUnix(
        {"-c", "kill -s \"$1\" \"$2\"", "sh", std::to_string(number), std::to_string(pid_)}, "");
    if (!failed.empty()) {
        throw std::runtime_error("cannot signal child " + std::to_string(pid_) + ": " + failed);
    }
}

void BackgroundChild::Terminate() {
    Signal(SIGTERM);
}

void BackgroundChild::Kill() {
    Signal(SIGKILL);
}

void BackgroundChild::WriteInput(std::string_view text) {
    if (!text.empty()) {
        throw std::logic_error("a child under wine takes all its input at its start (" +
                               program_ + ")");
    }
}

void BackgroundChild::CloseInput() {
    // The input file has its end already.
}

// Reads the output files as they grow, until the shell writes the exit status: what is in the
// files then is all the child printed.
void BackgroundChild::Pump() {
    const fs::path folder = control_;
    std::size_t outDone = 0, errDone = 0;
    for (;;) {
        const std::optional<long long> status = NumberIn(folder / "status");
        std::string out, err;
        bool more = ReadOn(folder / "out", outDone, out);
        more = ReadOn(folder / "err", errDone, err) || more;
        std::unique_lock lock(mutex_);
        out_ += out;
        err_ += err;
        if (status) {
            status_ = static_cast<int>(*status);
            outEnded_ = errEnded_ = true;
        }
        if (more || status)
            changed_.notify_all();
        if (status || stop_)
            return;
        changed_.wait_for(lock, kPollPause, [this] { return stop_; });
    }
}

void BackgroundChild::TakeExitStatus(ChildResult& result) const {
    // The shell gives 128 + the signal for a child that a signal ended.
    if (!status_) {
        result.err += "[child_process: its exit status was lost]\n";
    } else if (*status_ > 128 && *status_ <= 128 + 64) {
        result.signal = *status_ - 128;
    } else {
        result.exitCode = *status_;
    }
}

void FindLibraryUnderSanitizer(Command& command, const std::string& LibraryFile) {
    static_cast<void>(command);
    static_cast<void>(LibraryFile);
}

std::optional<std::string> FindProgram(const std::string& name) {
    char found[MAX_PATH] = {};
    const DWORD length = ::SearchPathA(nullptr, name.c_str(), ".exe", MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return std::string(found, length);
}

std::string HostPath(const std::string& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr)
        throw std::runtime_error("not under wine: no Unix path for " + path);
    const std::wstring absolute = fs::absolute(fs::path(platform::WideText(path))).wstring();
    char* name = unixFileName(absolute.c_str());
    if (name == nullptr)
        throw std::runtime_error("no Unix path for " + path);
    std::string unixName = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return unixName;
}

}  // namespace testing_support
