// The child-process helper with small shell scripts as children: how a child ended, what it
// printed on each stream, its input, environment and folder, and a child that hangs. A Windows
// test program under wine runs the same scripts with the host's shell.

#include "tests/support/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace {

using ::testing::HasSubstr;
using testing_support::BackgroundChild;
using testing_support::ChildResult;
using testing_support::Command;
using testing_support::RunChild;

// After -c and the script, the shell takes the next word as $0 and the rest as $1 onwards.
// Shell("x", {"a"}) thus runs sh -c x sh a, and the script sees "a" as $1.
Command Shell(const std::string& script, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"-c", script, "sh"});
    return Command{.program = "sh", .arguments = std::move(arguments)};
}

// What a command must give. A child that exits has signal 0; one that a signal ends has exitCode
// -1.
struct RunCase {
    const char* name;
    Command command;
    int exitCode;
    int signal;
    std::string out;
    std::string err;
};

class RunChildCases : public ::testing::TestWithParam<RunCase> {};

// The error stream is compared whole, so a message that the helper adds to it fails the case too.
TEST_P(RunChildCases, GivesHowItEndedAndBothStreams) {
    const RunCase& c = GetParam();
    const ChildResult result = RunChild(c.command);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

std::vector<RunCase> RunCases() {
    // More than a pipe holds, so that a helper that reads one stream to its end before the
    // other, or writes all input before reading, waits forever.
    const std::string big(1 << 20, 'x');
    Command withInput = Shell("cat");
    withInput.input = "line one\nline two";
    // cat sends the input back while more is still being written, so both directions are busy at
    // once. The $0 printed afterwards is the "sh" that Shell passes.
    Command bigInput = Shell("cat; printf %s \"$0\" >&2");
    bigInput.input = big;
    // The child ends with most of the 1 MiB unwritten. That must count neither as an error nor end
    // this process by SIGPIPE.
    Command unread = Shell("exit 0");
    unread.input = big;
    // ${POD_UNSET-gone} gives "gone" only for a variable that is not set; an empty one would give
    // an empty text. So the case tells removal from emptying.
    Command environment = Shell("printf '%s,%s' \"$POD_SET\" \"${POD_UNSET-gone}\"");
    environment.environment = {{"POD_SET", "a b'c"}, {"POD_UNSET", std::nullopt}};
    Command folder = Shell("pwd");
    folder.folder = "/";
    Command noInput = Shell("cat");
    // In BothStreamsLarge each x prints 1048576 bytes, the size of `big`: two calls go to the
    // output and the one between them to the error stream.
    return {
        {"ExitCode", Shell("exit 3"), 3, 0, "", ""},
        {"Signal", Shell("kill -TERM $$"), -1, SIGTERM, "", ""},
        {"StreamsApart", Shell("printf out; printf err >&2; printf more"), 0, 0, "outmore", "err"},
        {"BothStreamsLarge", Shell("x() { head -c 1048576 /dev/zero | tr '\\0' x; }; x; x >&2; x"),
         0, 0, big + big, big},
        {"ArgumentsArePassedAsTheyAre", Shell("printf '[%s]' \"$@\"", {"a b", "'q'", "$HOME", ""}),
         0, 0, "[a b]['q'][$HOME][]", ""},
        {"Input", withInput, 0, 0, "line one\nline two", ""},
        {"NoInputIsAnEmptyOne", noInput, 0, 0, "", ""},
        {"InputLargerThanAPipe", bigInput, 0, 0, big, "sh"},
        {"InputTheChildNeverReads", unread, 0, 0, "", ""},
        {"Environment", environment, 0, 0, "a b'c,gone", ""},
        {"Folder", folder, 0, 0, "/\n", ""},
    };
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Children, RunChildCases, ::testing::ValuesIn(RunCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RunChild, KillsAChildThatOutlivesItsTimeLimitAndSaysSo) {
    // exec puts sleep in the shell's place, so SIGKILL hits the process that holds the pipes.
    // Without it, a sleep left behind could keep them open.
    Command command = Shell("printf started; exec sleep 600");
    command.timeLimit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const ChildResult result = RunChild(command);
    // A loose bound for slow machines: far above the 300 ms limit, yet far below the 600 seconds
    // the child would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.out, "started") << "what came before the limit is kept";
    EXPECT_THAT(result.err, HasSubstr("was still running after 300 ms and was killed"));
}

TEST(RunChild, AProgramThatCannotStartIsAResultNotACrash) {
    // One name has a slash and is used as a path, the other is searched for in PATH; both must
    // fail in the same way.
    for (const char* program : {"/nonexistent/podtest-program", "podtest-no-such-program"}) {
        const ChildResult result = RunChild({.program = program});
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_EQ(result.signal, 0);
        EXPECT_THAT(result.err, HasSubstr(std::string("cannot start ") + program));
    }
    // The program exists but its folder does not, which is reported as a failed start as well.
    const ChildResult noFolder = RunChild({.program = "true", .folder = "/nonexistent/podtest"});
    EXPECT_EQ(noFolder.exitCode, -1);
    EXPECT_THAT(noFolder.err, HasSubstr("cannot start true"));
}

#ifndef _WIN32
// Signal dispositions are this system's own: Windows has none to hand down.
// Signals this process ignores or blocks are not the child's.
TEST(RunChild, ChildStartsWithDefaultSignals) {
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec. If the child inherited that, the kill would do
    // nothing and the script would exit with 0.
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &saved), 0);
    const ChildResult result = RunChild(Shell("kill -TERM $$; exit 0"));
    // Put back before the result is checked, so a failed expectation leaves the later tests with
    // the old handling.
    ASSERT_EQ(sigaction(SIGTERM, &saved, nullptr), 0);
    EXPECT_EQ(result.signal, SIGTERM);
}
#endif

TEST(BackgroundChild, TalksLineByLineAndStopsAsTold) {
    BackgroundChild child(
        Shell("echo ready; while read -r line; do echo \"got $line\"; done; echo done; exit 4"));
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.NextLine(), "ready");
    child.WriteInput("one\ntwo\n");
    EXPECT_EQ(child.NextLine(), "got one");
    EXPECT_EQ(child.NextLine(), "got two");
    EXPECT_TRUE(child.Running());
    // The child waits in read with its output open, so this nullopt comes from the 50 ms running
    // out. The one after "done" comes from the end of the output.
    EXPECT_EQ(child.NextLine(std::chrono::milliseconds(50)), std::nullopt) << "nothing said yet";

    // The end of the input makes the shell's read fail, which leaves the loop and leads to "done"
    // and exit code 4.
    child.CloseInput();
    EXPECT_EQ(child.NextLine(), "done");
    EXPECT_EQ(child.NextLine(), std::nullopt) << "the output has ended";
    const ChildResult result = child.Wait();
    EXPECT_EQ(result.exitCode, 4);
    // Lines already handed out by NextLine are still part of the full output.
    EXPECT_EQ(result.out, "ready\ngot one\ngot two\ndone\n");
    EXPECT_FALSE(child.Running());
    child.Terminate();  // a child that has ended is not signalled again
}

TEST(BackgroundChild, TerminateKillAndTheDestructorEndIt) {
    BackgroundChild terminated(Shell("echo up >&2; exec sleep 600"));
    // A limit given to Wait only ends the waiting. The child runs on, and Wait can be called again
    // after the signal.
    const ChildResult running = terminated.Wait(std::chrono::milliseconds(50));
    EXPECT_TRUE(running.timedOut);
    terminated.Terminate();
    const ChildResult ended = terminated.Wait();
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(terminated.Err(), "up\n");

    BackgroundChild killed(Shell("exec sleep 600"));
    killed.Kill();
    EXPECT_EQ(killed.Wait().signal, SIGKILL);

    pid_t pid;
    {
        BackgroundChild forgotten(Shell("exec sleep 600"));
        // The number is copied out because the object is gone by the time it is checked.
        pid = forgotten.Pid();
        ASSERT_GT(pid, 0);
    }
#ifndef _WIN32
    // Under wine the number is a Unix one, which this process cannot ask about.
    EXPECT_NE(kill(pid, 0), 0) << "killed and reaped with its object";
#endif
}

TEST(BackgroundChild, FailedStartIsReported) {
    BackgroundChild child({.program = "/nonexistent/podtest-program"});
    // A child that never started counts as not running, and Wait returns the reason at once
    // instead of waiting.
    EXPECT_FALSE(child.Started());
    EXPECT_FALSE(child.Running());
    EXPECT_THAT(child.Wait().err, HasSubstr("cannot start /nonexistent/podtest-program"));
}

TEST(Words, SplitLikeTheShellWithoutInterpretingIt) {
    using testing_support::Quoted;
    using testing_support::Words;
    using V = std::vector<std::string>;
    EXPECT_EQ(Words(""), V{});
    EXPECT_EQ(Words("  plug  pod --model\tRM270 "), (V{"plug", "pod", "--model", "RM270"}));
    // Quotes keep the space within one word, while $HOME and * stay as written: nothing is
    // expanded.
    EXPECT_EQ(Words("--text 'Hello all' $HOME *"), (V{"--text", "Hello all", "$HOME", "*"}));
    // Quotes inside a word join its parts, and a pair standing alone makes an empty word rather
    // than none.
    EXPECT_EQ(Words("a''b ''"), (V{"ab", ""}));
    // Holds a single quote, a backslash, double quotes and a double space, so Quoted must protect
    // each for Words to give the same text back.
    const std::string awkward = "it's a \\ \"path\" with  spaces";
    EXPECT_EQ(Words("--out " + Quoted(awkward)), (V{"--out", awkward}));
    EXPECT_THROW(Words("'unclosed"), std::invalid_argument);
}

}  // namespace
