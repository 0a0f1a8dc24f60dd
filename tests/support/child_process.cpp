// What the child processes of both systems share: waiting, lines of output, time limits, and
// the command lines that tests write.

#include "tests/support/child_process.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

std::string Milliseconds(std::chrono::milliseconds time) {
    return std::to_string(time.count()) + " ms";
}

}  // namespace

// Polls for the end of the process first and then waits for the end of both output streams, as
// output can still arrive after the exit. The deadline is checked after Reap, so even a limit of
// zero looks once.
ChildResult BackgroundChild::Wait(std::chrono::milliseconds limit) {
    ChildResult result;
    if (!Started()) {
        // The exit code stays -1 and timedOut false, so only this text tells a child that never
        // started from one that ended badly.
        result.err = "[child_process: " + startError_ + "]\n";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            // The output so far is copied and the child left alone, so the caller may kill it or
            // call Wait again.
            std::lock_guard lock(mutex_);
            result.out = out_;
            result.err = err_;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::unique_lock lock(mutex_);
    // A process it started may still hold the pipes; what came until the deadline is kept.
    const auto outputDeadline =
        std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    // The wait lasts at least one second past the exit: with a limit of 60 s and an exit at 59.9
    // s, output is awaited until 60.9 s. False means that a stream was still open then.
    const bool complete =
        changed_.wait_until(lock, outputDeadline, [this] { return outEnded_ && errEnded_; });
    result.out = out_;
    result.err = err_;
    lock.unlock();
    TakeExitStatus(result);
    if (!complete)
        result.err += "[child_process: its output was still open after it ended]\n";
    return result;
}

// nextLine_ is an offset into out_, so handing out lines removes nothing from what Out and Wait
// return. On a timeout it does not move, and a line that is half there comes whole from a later
// call.
std::optional<std::string> BackgroundChild::NextLine(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    auto lineEnd = [this] { return out_.find('\n', nextLine_); };
    changed_.wait_for(lock, limit, [&] { return lineEnd() != std::string::npos || outEnded_; });
    std::size_t end = lineEnd();
    if (end == std::string::npos) {
        // At the end of the output a last line may lack its line feed.
        if (!outEnded_ || nextLine_ == out_.size())
            return std::nullopt;
        end = out_.size();
    }
    std::string line = out_.substr(nextLine_, end - nextLine_);
    // The limit matters for a last line without a line feed. With "a\nb" the second call finds end
    // at 3 and stays at 3, not 4, so the third call sees that nothing is left.
    nextLine_ = std::min(end + 1, out_.size());
    return line;
}

std::string BackgroundChild::Out() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string BackgroundChild::Err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

namespace {

// Waits up to `limit`; kills a child still running then and says so in its result.
ChildResult WaitOrKill(BackgroundChild& child, const std::string& program,
                       std::chrono::milliseconds limit) {
    ChildResult result = child.Wait(limit);
    if (result.timedOut) {
        child.Kill();
        // Collects the signal and the last output after the kill. This is a new result with
        // timedOut false, so the flag has to be set again.
        result = child.Wait();
        result.timedOut = true;
        result.err += "[child_process: " + program + " was still running after " +
                      Milliseconds(limit) + " and was killed]\n";
    }
    return result;
}

}  // namespace

ChildResult BackgroundChild::Stop(std::chrono::milliseconds limit) {
    Terminate();
    return WaitOrKill(*this, program_, limit);
}

ChildResult RunChild(const Command& command) {
    BackgroundChild child(command);
    // Closing the input lets a child that reads to the end finish. A child that did not start
    // skips this, and its start error comes back from the wait at once.
    if (child.Started())
        child.CloseInput();
    return WaitOrKill(child, command.program, command.timeLimit);
}

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty word from no word: '' yields one empty argument, while a run of blanks yields
    // none.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            // A string that was moved from has no specified content, so it is cleared before the
            // next word.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos)
                throw std::invalid_argument("unclosed quote in: " + std::string(line));
            word.append(line.substr(i + 1, close - i - 1));
            // The loop's own step then passes the closing quote. The word goes on after it, so 'a
            // b'c is the single argument "a bc".
            i = close;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            // A backslash that ends the line also lands here and stands for itself.
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot stand inside a '...' group, so the group is closed, an escaped quote
        // added and a new group opened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ProgramNamedBy(const char* variable) {
    const char* program = std::getenv(variable);
    if (program == nullptr || *program == '\0')
        throw std::runtime_error(std::string(variable) + " names no program to start");
    return program;
}

// With a limit of zero `done` is not asked at all, and it is not asked again after the last pause.
// With 120 ms and a quick `done` the questions come at about 0, 50 and 100 ms, and false at 150
// ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

}  // namespace testing_support
