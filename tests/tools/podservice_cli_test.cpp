// The podservice program itself: its commands on a database, and a serving process that
// picks up faults and messages written while it runs.

#include "pod/version.h"
#include "tests/support/podservice_test_support.h"
#include "tools/podservice/operations.h"
#include "tools/podservice/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace {

using podservice_testing::Envelope;
using podservice_testing::Item;
using podservice_testing::ProcessResult;
using podservice_testing::ResultText;
using podservice_testing::Rm270Data;
using podservice_testing::RunPodservice;
using podservice_testing::ServingProcess;
using testing_support::Joined;

// Runs the podservice program as its own process on a database in a temporary home, and checks
// exit codes, output and what was stored. The fixture creates the database, Run starts one command
// on it, Show reads the state back as JSON, and Call sends a request to a serving process. A
// command reaches a running server through the database file, which is how a new fault or message
// takes effect without a restart. Exit code 2 goes with arguments that are refused and 1 with a
// command that fails while running; UsageText builds the two lines expected for a usage error.
std::string UsageText(const std::string& message, const std::string& command) {
    return "podservice: " + message + "\nRun '" + command + " --help' for more information.\n";
}

// Gives each test a fresh home with an empty database in it. Members are built before the
// constructor body runs, so Db() can already use home there although it is declared last.
class PodserviceProgram : public ::testing::Test {
  protected:
    // The database as `serve` makes it; every other command wants one that exists.
    PodserviceProgram() { podservice::Store create(Db()); }

    std::string Db() const { return home.Root() + "/db.sqlite"; }
    // Inserts --db and the path right after the first argument, so show --serial S becomes show
    // --db PATH --serial S. The list must not be empty, as the insertion point lies one past its
    // first element; tests of an empty command line, or of one without --db, call RunPodservice
    // directly.
    ProcessResult Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin() + 1, {"--db", Db()});
        return RunPodservice(args, input);
    }
    nlohmann::json Show(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"show"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto shown = Run(args);
        // A failed check does not end the function, so the parser still gets the output; if that
        // is not JSON it throws, and the test fails with the exception as well.
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return nlohmann::json::parse(shown.out);
    }
    // An empty result means either that no HTTP reply came, as after a reset connection, or that
    // the reply held no readable result.
    std::optional<std::string> Call(
        int port, const std::string& operation,
        const std::vector<std::pair<std::string, std::string>>& params) {
        httplib::Client client("127.0.0.1", port);
        const auto reply = client.Post("/device.php", Envelope(operation, params), "text/xml");
        if (!reply)
            return std::nullopt;
        return ResultText(reply->body);
    }

    testing_support::TempHome home;
};

TEST_F(PodserviceProgram, AddUserReadsThePasswordFromStandardInputAndStoresOnlyAHash) {
    const auto added = Run({"add-user", "alice"}, "correct horse\n");
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out.find("correct horse"), std::string::npos);
    const auto account = podservice::Store(Db()).FindAccount("alice");
    ASSERT_TRUE(account);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // stored text begins with this prefix.
    EXPECT_EQ(account->passwordHash.rfind("$argon2id$", 0), 0u);
    // The input ended in a line feed, yet the password verifies without it: the line end is not
    // part of the password.
    EXPECT_TRUE(podservice::VerifyPassword(account->passwordHash, "correct horse"));
    // Only the owner may read or write the file, since it holds the password hashes.
    EXPECT_EQ(testing_support::FileMode(Db()), 0600);

    EXPECT_EQ(Run({"add-user", "alice"}, "other\n").exitCode, 1) << "an account is never replaced";
    EXPECT_TRUE(podservice::VerifyPassword(
        podservice::Store(Db()).FindAccount("alice")->passwordHash, "correct horse"));
    EXPECT_EQ(Run({"add-user", "bob"}, "").exitCode, 1) << "no password";
    // A tab in the name makes the argument itself invalid, hence 2, while the missing password
    // before it is a failure of the command, hence 1.
    EXPECT_EQ(Run({"add-user", "bo\tb"}, "x\n").exitCode, 2);
    EXPECT_EQ(Run({"add-user", "carol", "--password", "x"}).exitCode, 2)
        << "a password never comes from the command line";

    const std::string shown = Run({"show"}).out;
    EXPECT_EQ(shown.find("argon2"), std::string::npos);
    EXPECT_EQ(shown.find("hash"), std::string::npos);
}

TEST_F(PodserviceProgram, CommandLineErrorsChangeNothing) {
    // Each row breaks one rule, and the rest of the row is valid. The ## in a text or id would
    // clash with the separator of the message answer, the version lacks two of its four parts, and
    // the serial number has ten digits where the largest allowed is 999999999.
    const std::vector<std::vector<std::string>> wrong = {
        {"add-message", "--id", "m1"},
        {"add-message", "--id", "m1", "--text", "a##b"},
        {"add-message", "--id", "m1", "--text", "x", "--version", "5.2"},
        {"add-message", "--id", "m1", "--text", "x", "--remind", "2"},
        {"add-message", "--id", "m#", "--text", "x"},
        {"fault", "device_vXFormatDisk", "http500"},
        {"fault", "device_vXConnectionTest", "explode"},
        {"fault", "device_vXConnectionTest", "answer"},
        {"fault", "device_vXConnectionTest", "delay", "-5"},
        {"fault", "device_vXConnectionTest", "http500", "extra"},
        {"set", "next-serial", "1234567890"},
        {"serve", "--listen", "0.0.0.0:0"},
        {"serve", "--listen", "nonsense"},
        {"frobnicate"},
    };
    for (const auto& args : wrong) {
        const auto result = Run(args);
        // The third argument is printed only if there is one, because the last row has a single
        // element.
        EXPECT_EQ(result.exitCode, 2) << args[0] << " " << (args.size() > 2 ? args[2] : "");
        EXPECT_NE(result.err.find("for more information."), std::string::npos) << result.err;
    }
    // The database was new and no command before this succeeded, so anything listed here was
    // written by a refused command.
    const auto shown = Show();
    EXPECT_TRUE(shown["messages"].empty());
    EXPECT_TRUE(shown["faults"].empty());
    EXPECT_TRUE(shown["settings"].empty());
}

TEST_F(PodserviceProgram, ServeAnswersAndTakesFaultsAndMessagesWrittenWhileItRuns) {
    ASSERT_EQ(Run({"add-user", "alice"}, "pw\n").exitCode, 0);
    ServingProcess serving(Db(), home.Root());
    const int port = serving.Port();
    EXPECT_EQ(Call(port, "device_vXConnectionTest", {}), "TRUE");

    // The server is already running, so the changed answer shows that it looks for faults while it
    // serves. Each later fault command for the operation replaces the one before, and none takes
    // it away.
    ASSERT_EQ(Run({"fault", "device_vXConnectionTest", "answer", "BROKEN"}).exitCode, 0);
    EXPECT_EQ(Call(port, "device_vXConnectionTest", {}), "BROKEN");
    ASSERT_EQ(Run({"fault", "device_vXConnectionTest", "reset"}).exitCode, 0);
    // A reset connection brings no HTTP reply, which Call turns into an empty result.
    EXPECT_EQ(Call(port, "device_vXConnectionTest", {}), std::nullopt);
    ASSERT_EQ(Run({"fault", "device_vXConnectionTest", "none"}).exitCode, 0);
    EXPECT_EQ(Call(port, "device_vXConnectionTest", {}), "TRUE");

    ASSERT_EQ(Run({"add-message", "--id", "w1", "--text", "Bienvenue", "--model", "RM270",
                   "--version", "5.2.0.0", "--date", "01/01/2011", "--remind", "1", "--kind", "1"})
                  .exitCode,
              0);
    EXPECT_EQ(Call(port, "device_vXGetMessages",
                   {{"site_id", "1"}, {"serial_number", "S"}, {"device_model_name", "RM270"}}),
              "5##2##0##0####RM270##01/01/2011##w1##Bienvenue##1##1");

    ASSERT_EQ(Run({"set", "serial-generation", "off"}).exitCode, 0);
    // With generation switched off the answer is 0 in place of a serial number.
    EXPECT_EQ(Call(port, "device_vXGeneratePodSerialNumber", {{"device_model_name", "KT410"}}),
              "0");

    ASSERT_EQ(Call(port, "device_vXPairDevice",
                   {{"site_id", "1"},
                    {"username", "alice"},
                    {"password", "pw"},
                    {"device_model_name", "RM270"},
                    {"serial_number", "RM270Z"},
                    {"device_name", ""}}),
              "TRUE");
    // The line break ahead of the item must not get in the way of the upload, and the data listed
    // below has to equal the bare Rm270Data. The operation name is sent exactly as spelled here.
    ASSERT_EQ(Call(port, "device_vXUploadDeciveData",
                   {{"serial_number", "RM270Z"},
                    {"device_model_name", "RM270"},
                    {"device_data_record_transport", "\r\n" + Item("2011-01-05", Rm270Data(3, 0))},
                    {"pm_version", "5.2.11.191"}}),
              "TRUE");
    // The pairing request above carried this password, so a log that printed request parameters
    // would show it.
    EXPECT_EQ(serving.ErrorOutput().find("pw"), std::string::npos) << "no password in the log";
    // The server is stopped before the listing, so what Show finds is what remained in the
    // database after it ended.
    EXPECT_EQ(serving.Stop(), 0) << "SIGTERM ends the service cleanly";

    const auto shown = Show({"--serial", "RM270Z"});
    ASSERT_EQ(shown["devices"].size(), 1u);
    EXPECT_EQ(shown["devices"][0]["account"], "alice");
    ASSERT_EQ(shown["accounts"].size(), 1u);
    EXPECT_FALSE(shown["accounts"][0].contains("password_hash"));
    ASSERT_EQ(shown["uploads"].size(), 1u);
    EXPECT_EQ(shown["uploads"][0]["day"], "2011-01-05");
    EXPECT_EQ(shown["uploads"][0]["data"], Rm270Data(3, 0));
    EXPECT_GT(shown["uploads"][0]["steps"].get<int>(), 0);
    // A serial that nobody uploaded gives an empty list with exit code 0, not an error.
    EXPECT_TRUE(Show({"--serial", "nothing"})["uploads"].empty());
}

// Links planted where a temporary port file might go, or at the port file itself, are
// replaced or passed by, never written through.
TEST_F(PodserviceProgram, ThePortFileIsNeverWrittenThroughALink) {
    const std::string victim = home.Root() + "/victim";
    testing_support::WriteFile(victim, "keep");  // no line end: not taken for a port
    // The links have to exist before the server starts, because it writes its port file on the way
    // up.
    for (const char* name : {"port", "port.tmp", "PORT.tmp", ".port.tmp"}) {
        ASSERT_EQ(::symlink(victim.c_str(), (home.Root() + "/" + name).c_str()), 0) << name;
    }
    ServingProcess serving(Db(), home.Root());
    EXPECT_GT(serving.Port(), 0);
    // A write through one of the links would have changed this text.
    EXPECT_EQ(testing_support::ReadFile(victim), "keep");
    struct stat info {};
    // lstat looks at the name itself. stat would follow a link that was still there, find the
    // regular file behind it and let the check pass.
    ASSERT_EQ(::lstat((home.Root() + "/port").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(testing_support::ReadFile(home.Root() + "/port"),
              std::to_string(serving.Port()) + "\n");
}

TEST_F(PodserviceProgram, APortInUseIsReportedAndFails) {
    ServingProcess first(Db(), home.Root());
    // The first server still holds the port, so these arguments are valid and the failure comes
    // from listening: exit code 1, not 2.
    const auto second = Run({"serve", "--listen", "127.0.0.1:" + std::to_string(first.Port())});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
}

TEST_F(PodserviceProgram, HelpAndVersionGoToStandardOutputAndSucceed) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Usage: podservice [OPTIONS] COMMAND"},
        {{"-h"}, "Usage: podservice [OPTIONS] COMMAND"},
        {{"serve", "--help"}, "Usage: podservice serve [OPTIONS]"},
        {{"add-message", "-h"}, "--remind 0|1=0"},
        {{"set", "next-serial", "--help"}, "Usage: podservice set next-serial [OPTIONS] N"},
        {{"--version"}, std::string("podservice ") + PODMANAGER_VERSION_TEXT + "\n"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(Joined(args));
        // Called without --db, because help and version have to work with no database at all.
        const auto result = RunPodservice(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    }
}

TEST_F(PodserviceProgram, UsageErrorsAreOneLineAndAPointerToTheRightHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string command;
    };
    const std::string db = Db();
    // The expected command is the one whose help applies. For set it includes the name of the
    // setting, whether --db stands before that name or after the value.
    const std::vector<Case> cases = {
        {{}, "no command given", "podservice"},
        {{"frobnicate"}, "unknown command \"frobnicate\"", "podservice"},
        {{"show"}, "--db is required", "podservice show"},
        {{"show", "--db"}, "--db wants a value", "podservice show"},
        {{"show", "--db", db, "--db", db}, "--db is given more than once", "podservice show"},
        {{"show", "--db", db, "--all"}, "unknown option --all", "podservice show"},
        {{"add-user", "--db", db, "alice", "bob"},
         "unexpected argument \"bob\"",
         "podservice add-user"},
        {{"set", "--db", db, "next-serial", "1234567890"},
         "1234567890 is not a whole number from 0 to 999999999",
         "podservice set next-serial"},
        {{"set", "serial-generation", "maybe", "--db", db},
         "unknown value \"maybe\" (known: on, off)",
         "podservice set serial-generation"},
        {{"add-message", "--db", db, "--id", "m1", "--text", "x", "--kind", "2"},
         "--kind: unknown value \"2\" (known: 0, 1)",
         "podservice add-message"},
        {{"serve", "--db", db, "--listen", "0.0.0.0:0"},
         "0.0.0.0 is not a loopback address: add --public to serve other machines",
         "podservice serve"},
        {{"fault", "--db", db, "device_vXConnectionTest", "delay"},
         "delay needs an argument",
         "podservice fault"},
        {{"serve", "--db", db, "--login-rate", "0"},
         "--login-rate: 0 is not a whole number from 1 to 1000000",
         "podservice serve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const auto result = RunPodservice(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // The whole error output is compared, so an extra line fails too. For show without --db it
        // is "podservice: --db is required", then "Run 'podservice show --help' for more
        // information."
        EXPECT_EQ(result.err, UsageText(c.message, c.command));
    }
}

// Only serve makes a database: a mistyped path must not become a new, empty service.
TEST_F(PodserviceProgram, CommandsOtherThanServeRefuseADatabaseThatIsNotThere) {
    const std::string missing = home.Root() + "/typo.sqlite";
    const std::vector<std::vector<std::string>> commands = {
        {"show"},
        {"fault", "all", "http500"},
        {"set", "serial-generation", "off"},
        {"add-user", "alice"},
        {"add-message", "--id", "m1", "--text", "hello"},
    };
    // Each row is copied, as the options are inserted into it before the run.
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin() + 1, {"--db", missing});
        // Every command gets a password on its input, so add-user cannot fail merely for want of
        // one.
        const auto result = RunPodservice(args, "pw\n");
        EXPECT_EQ(result.exitCode, 2);
        // The mistake is the path and not the usage, so the message names the command that creates
        // the database instead of pointing to help.
        EXPECT_EQ(result.err, "podservice: the database " + missing +
                                  " does not exist; 'podservice serve --db " + missing +
                                  "' creates it\n");
        // SQLite with its default flags creates a missing file on opening, so the refusal has to
        // come before any such opening.
        EXPECT_FALSE(testing_support::FileExists(missing));
    }
}

TEST_F(PodserviceProgram, AFailedListenSaysWhy) {
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    // The port is left at 0, so bind picks a free one and getsockname below reports which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening makes the conflict certain: on Linux two sockets that both set SO_REUSEADDR may
    // bind one port as long as neither listens.
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // The socket is closed only after this run, since closing it earlier would free the port.
    const auto result = Run({"serve", "--listen", listen});
    ::close(taken);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "podservice: cannot listen on " + listen +
                              ": Address already in use; another program listens there: choose "
                              "another port, or 0 for a free one\n");
}

// The lists come from the tables the service answers with, so a new kind cannot be missing.
TEST_F(PodserviceProgram, FaultErrorsAndHelpListEveryOperationAndKind) {
    const auto unknownOperation = Run({"fault", "device_vXFormatDisk", "http500"});
    const auto unknownKind = Run({"fault", "all", "explode"});
    const auto help = RunPodservice({"fault", "--help"});
    ASSERT_EQ(unknownOperation.exitCode, 2);
    ASSERT_EQ(unknownKind.exitCode, 2);
    ASSERT_EQ(help.exitCode, 0);
    // Only the first line holds the list; the line after it points to the help.
    const std::string operationLine =
        unknownOperation.err.substr(0, unknownOperation.err.find('\n'));
    const std::string kindLine = unknownKind.err.substr(0, unknownKind.err.find('\n'));
    EXPECT_EQ(operationLine.rfind("podservice: unknown operation \"device_vXFormatDisk\"", 0), 0u)
        << operationLine;
    EXPECT_EQ(kindLine.rfind("podservice: unknown fault kind \"explode\"", 0), 0u) << kindLine;
    for (const char* operation : podservice::kOperations) {
        EXPECT_NE(operationLine.find(operation), std::string::npos) << operation;
        // The two blanks and the line end tie the match to a whole line, so an operation whose
        // name merely begins another one cannot be taken for it.
        EXPECT_NE(help.out.find(std::string("  ") + operation + "\n"), std::string::npos)
            << operation;
    }
    // The word all is accepted in place of an operation and closes the list, so it is looked for
    // separately, together with the bracket.
    EXPECT_NE(operationLine.find(", all)"), std::string::npos) << operationLine;
    for (const char* kind : podservice::kFaultKinds) {
        EXPECT_NE(kindLine.find(kind), std::string::npos) << kind;
        EXPECT_NE(help.out.find(std::string("  ") + kind), std::string::npos) << kind;
    }
}

}  // namespace
