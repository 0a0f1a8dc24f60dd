// podctl's service commands end to end: virtual pedometers through the real driver library, the
// real podservice program on 127.0.0.1, and podctl as a program in a temporary home.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "core/appstrings.h"
#include "session/error_dialog.h"
#include "tests/support/child_process.h"
#include "tests/support/device_test_support.h"
#include "tests/support/podservice_process.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using device_testing::ProgramResult;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ClosedPort;
using testing_support::Podservice;
using testing_support::Quoted;
using testing_support::TypedLine;

// Starts podctl as a separate process for each command and checks its work from three sides: the
// exit code and output, what podservice stored, and what the simulated pedometer holds. The
// settings file in the temporary home carries the service's port, so it has to be written before
// the command that is to use it. A test plugs in a device, pairs it where the service must know
// it, then runs the command under test. Failures on the service's side are set with podservice's
// own fault command and failures on the device's side through podsim.
class PodctlService : public ::testing::Test {
  protected:
    PodctlService() : service_(home_.Root()) {
        home_.MakeUserFolder();
        UseServiceAt(service_.Port());
    }
    // Each podctl run is a new process that reads this file afresh, so a second call sends the
    // following commands to another port. DebugLevel=3 keeps the log detailed, which gives the
    // checks for leaked passwords more text to search.
    void UseServiceAt(int port) {
        testing_support::WriteFile(
            home_.UserFolder() + "/PodManager.ini",
            "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" + std::to_string(port) +
                "\n[Program Settings]\nDebugLevel=3\n");
    }
    // The input is how a test hands over a password, since pair has no option for one.
    ProgramResult Podctl(const std::string& arguments, const std::string& input = "") {
        return device_testing::RunPodctl(arguments, TypedLine(input));
    }
    std::string LogPath() const { return home_.UserFolder() + "/podctl.log"; }
    std::string Log() const { return testing_support::ReadFile(LogPath()); }
    // Reads the simulator's own state, so a flag is checked on the device and not through podctl's
    // report of it.
    json Device(const std::string& name) const { return json::parse(bus_.Podsim("show " + name)); }
    // A user made with podservice and the plugged device paired to it with podctl.
    void Paired(const std::string& device) {
        // The account has to exist before pair asks for it. The password holds &, < and >, which
        // XML reserves, so pairing succeeds only if they reach the service unchanged.
        service_.Run("add-user " + service_.Db() + " alice", "s3cret&<pw>");
        const ProgramResult pair = Podctl("pair --user alice", "s3cret&<pw>");
        // ASSERT needs a function returning void, and it leaves only this helper: the calling test
        // runs on after a failed pairing.
        ASSERT_EQ(pair.exitCode, 0) << pair.err;
        EXPECT_THAT(pair.out, HasSubstr("paired: ")) << device;
    }

    // Members are built in this order and destroyed in reverse: the service is given the home's
    // folder, so the home must exist before it and outlast it.
    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
    Podservice service_;
};

TEST_F(PodctlService, UploadSendsFifteenRM270DaysAndSetsTheirFlags) {
    bus_.Podsim("plug pod --model RM270 --serial RM2700000004711");
    const ProgramResult unknown = Podctl("check");
    // Exit 3 means the service answered and said no; 5 would mean that it could not be reached.
    EXPECT_EQ(unknown.exitCode, 3);
    EXPECT_THAT(unknown.out, HasSubstr("known: no"));
    EXPECT_EQ(Podctl("upload").exitCode, 3) << "an unknown device uploads nothing";
    EXPECT_EQ(service_.Show("RM2700000004711")["uploads"].size(), 0u);

    Paired("pod");
    const ProgramResult known = Podctl("check");
    EXPECT_EQ(known.exitCode, 0) << known.err;
    EXPECT_THAT(known.out, HasSubstr("serial: RM2700000004711\nknown: yes\n"));

    const ProgramResult upload = Podctl("--json upload");
    ASSERT_EQ(upload.exitCode, 0) << upload.err;
    const json sent = json::parse(upload.out);
    // 14 days with a flag of their own plus today make 15, as a freshly plugged RM270 has none of
    // them marked as uploaded.
    ASSERT_EQ(sent["days"].size(), 15u);
    EXPECT_EQ(sent["accepted"], true);
    EXPECT_EQ(sent["flagged"].size(), 15u);

    const json stored = service_.Show("RM2700000004711");
    ASSERT_EQ(stored["uploads"].size(), 15u);
    // Sets compare the dates whatever order the service returns them in; the two size checks above
    // cover the counts.
    std::set<std::string> sentDays, storedDays;
    for (const json& day : sent["days"])
        sentDays.insert(day["from_date"].get<std::string>());
    for (const json& day : stored["uploads"]) {
        storedDays.insert(day["from_date"].get<std::string>());
        EXPECT_EQ(day["data"].get<std::string>().size(), 512u);
        EXPECT_FALSE(day["steps"].is_null()) << "the record decodes as the device's layout";
    }
    EXPECT_EQ(sentDays, storedDays);

    const ProgramResult status = Podctl("--json status");
    ASSERT_EQ(status.exitCode, 0) << status.err;
    // status lists the 14 stored flags only. Today's flag is a separate field, so it is read from
    // the simulator.
    EXPECT_EQ(json::parse(status.out)["flags"], json(std::vector<int>(14, 1)));
    EXPECT_EQ(Device("pod")["flag_today"], true);

    // Once all is flagged, only today goes out again, replacing the stored day.
    const ProgramResult again = Podctl("--json upload");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(json::parse(again.out)["days"].size(), 1u);
    // One day was sent to a service that held 15. A second entry for today would make this 16.
    EXPECT_EQ(service_.Show("RM2700000004711")["uploads"].size(), 15u);

    // Only the start of the password is searched for, so a copy with &, < and > escaped for XML
    // would be found too.
    EXPECT_THAT(Log(), Not(HasSubstr("s3cret"))) << "the password never reaches the log";
}

// A serial shorter than 15 characters comes from the device padded with zero bytes, which no
// XML parser takes: the service must get the serial up to them.
TEST_F(PodctlService, ShortRM270SerialChecksPairsAndUploads) {
    // This serial has 8 characters, so 7 zero bytes fill it up to 15.
    bus_.Podsim("plug pod --model RM270 --serial RM270ABC");
    const ProgramResult unknown = Podctl("check");
    EXPECT_EQ(unknown.exitCode, 3) << unknown.err;
    // The line break straight after the serial shows that none of the padding is printed.
    EXPECT_THAT(unknown.out, HasSubstr("serial: RM270ABC\nknown: no"));

    Paired("pod");
    const ProgramResult known = Podctl("check");
    EXPECT_EQ(known.exitCode, 0) << known.err;
    EXPECT_THAT(known.out, HasSubstr("serial: RM270ABC\nknown: yes\n"));
    const ProgramResult upload = Podctl("upload");
    EXPECT_EQ(upload.exitCode, 0) << upload.err;
    EXPECT_EQ(service_.Show("RM270ABC")["uploads"].size(), 15u);
}

TEST_F(PodctlService, RefusedOrFailedUploadLeavesTheFlags) {
    // The first character is day 1, so days 13 and 14 are still to be uploaded, and today's flag
    // is clear as well.
    bus_.Podsim("plug pod --model RM270 --flags 11111111111100");
    Paired("pod");

    // The service still works but answers FALSE to the upload call, which podctl must take as a
    // refusal and not as a broken connection.
    service_.Run("fault " + service_.Db() + " device_vXUploadDeciveData answer FALSE");
    const ProgramResult refused = Podctl("upload");
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("no flag was set"));
    EXPECT_EQ(Device("pod")["flags"], "11111111111100");

    service_.Run("fault " + service_.Db() + " device_vXUploadDeciveData http500");
    const ProgramResult failed = Podctl("upload");
    // The exit code follows the inner cause and not the outer 5004: with 5001 inside it is 5, and
    // with 5003 inside, as further down, it is 6.
    EXPECT_EQ(failed.exitCode, 5) << "the service failed behind the upload's 5004";
    // The progress lines, then the failure.
    EXPECT_THAT(failed.err,
                ::testing::EndsWith("\nsending\npodctl: error 5004\n" +
                                    workflow::ErrorDialogFor(5004)->Text +
                                    "\npodctl: what failed: 5001: POST " +
                                    "http://127.0.0.1:" + std::to_string(service_.Port()) +
                                    "/device.php: HTTP/1.1 500 Internal Server "
                                    "Error\npodctl: details in " +
                                    LogPath() + "\n"));
    EXPECT_THAT(failed.err, HasSubstr(appstrings::Text(appstrings::SMsgErrorIntro)));
    EXPECT_THAT(Log(), HasSubstr("ERROR | Error on upload: 5001"));
    EXPECT_EQ(Device("pod")["flags"], "11111111111100");
    EXPECT_EQ(Device("pod")["flag_today"], false);

    const ProgramResult dry = Podctl("--json upload --dry-run");
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    // Days 13 and 14 plus today make 3. A dry run picks the same days as a real upload but must
    // leave their flags alone.
    EXPECT_EQ(json::parse(dry.out)["days"].size(), 3u);
    EXPECT_EQ(Device("pod")["flags"], "11111111111100");

    // The device leaves as it takes its second command, the first block of today: the failure
    // names that command behind the device's number.
    bus_.Podsim("set pod vanish_after=2");
    // A dry run still reads the days from the device, so a device that leaves is enough to make it
    // fail.
    const ProgramResult gone = Podctl("upload --dry-run");
    EXPECT_EQ(gone.exitCode, 6) << "the device failed behind the upload's 5004";
    // The ending about the device not being found again belongs to one that has gone. A device
    // that stays but fails its writes gives the same message without it, as podctl_test.cpp
    // expects.
    const std::string cause =
        "5003: command 0x04: no answer after 3 attempts (SendCommand returned -1 for 64 bytes; "
        "the device was not found again)";
    EXPECT_THAT(gone.err, HasSubstr("\npodctl: what failed: " + cause + "\n"));
    EXPECT_THAT(Log(), HasSubstr("ERROR | Error on upload: " + cause));
}

TEST_F(PodctlService, PairRefusesAWrongPasswordAndTakesNoneOnTheCommandLine) {
    bus_.Podsim("plug pod --model RM270");
    service_.Run("add-user " + service_.Db() + " alice", "right");
    const ProgramResult wrong = Podctl("pair --user alice", "wrong");
    EXPECT_EQ(wrong.exitCode, 3);
    EXPECT_THAT(wrong.err,
                ::testing::EndsWith(appstrings::Text(appstrings::SMsgPairingError) +
                                    "\npodctl: the service refused the account or its password "
                                    "(it does not tell which)\n"));
    // The password given here is the right one, and the command still ends with 2: the option is
    // rejected as a usage error before the account matters.
    const ProgramResult onLine = Podctl("pair --user alice --password right");
    EXPECT_EQ(onLine.exitCode, 2);
    EXPECT_EQ(
        onLine.err,
        "podctl: unknown option --password\nRun 'podctl pair --help' for more information.\n");
    // Neither attempt may have paired the device, so the service still does not know it.
    EXPECT_EQ(Podctl("check").exitCode, 3);
    // The search is for the typed password itself, so a log message that used the word "wrong"
    // would fail this check as well.
    EXPECT_THAT(Log(), Not(HasSubstr("wrong")));
}

TEST_F(PodctlService, CheckRenewsAKT410FactorySerial) {
    // Without --serial the simulated KT410 carries the factory serial KT410000000000, which check
    // replaces with a new one.
    bus_.Podsim("plug kt --model KT410");
    const ProgramResult first = Podctl("--json check");
    EXPECT_EQ(first.exitCode, 3) << first.err;
    const json answer = json::parse(first.out);
    EXPECT_EQ(answer["renewed"], true);
    const std::string serial = answer["serial"];
    // The 5 characters of the model name and 9 more make 14.
    EXPECT_EQ(serial.size(), 14u);
    EXPECT_EQ(serial.substr(0, 5), "KT410");
    EXPECT_NE(serial, "KT410000000000");
    EXPECT_EQ(answer["known"], false);

    Paired("kt");
    const ProgramResult second = Podctl("--json check");
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The whole object is compared, so an added or missing field fails too. The same serial with
    // renewed false shows that the first check stored it in the device.
    EXPECT_EQ(json::parse(second.out),
              (json{{"model", "KT410"}, {"serial", serial}, {"renewed", false}, {"known", true}}));
    EXPECT_EQ(service_.Show(serial)["devices"].size(), 1u);
}

TEST_F(PodctlService, TestConnectionAgainstTheServiceAndAClosedPort) {
    const ProgramResult ok = Podctl("test-connection");
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, appstrings::Text(appstrings::SMsgConnectionTestOk) + "\n");

    service_.Run("fault " + service_.Db() + " device_vXConnectionTest answer NO");
    const ProgramResult no = Podctl("test-connection");
    // A service that answers NO was reached, hence 3 and a message on standard output, unlike the
    // closed port below.
    EXPECT_EQ(no.exitCode, 3);
    EXPECT_EQ(no.out, appstrings::Text(appstrings::SMsgConnectionProblem) + "\n");

    // The service is down: the URL tried and the transport's reason, in one line.
    const int closed = ClosedPort();
    // podservice keeps running; only the address in the settings changes.
    UseServiceAt(closed);
    const ProgramResult refused = Podctl("test-connection");
    EXPECT_EQ(refused.exitCode, 5);
    const std::string dialog = "podctl: error 5001\n" + workflow::ErrorDialogFor(5001)->Text + "\n";
    EXPECT_THAT(dialog, HasSubstr(appstrings::Text(appstrings::SMsgConnErrorIntro)));
    const std::string tried =
        "podctl: what failed: POST http://127.0.0.1:" + std::to_string(closed) + "/";
    // Only the start is compared, as the transport words its own reason. This must be an ASSERT:
    // substr below throws if the text is shorter than the dialog.
    ASSERT_EQ(refused.err.substr(0, dialog.size() + tried.size()), dialog + tried) << refused.err;
    const std::string cause = refused.err.substr(dialog.size());
    // Leaving out the first letter accepts both "Connect" and "connect".
    EXPECT_THAT(cause.substr(0, cause.find('\n')), HasSubstr("onnect")) << "the reason follows";
    EXPECT_EQ(cause.substr(cause.find('\n') + 1), "podctl: details in " + LogPath() + "\n");
}

TEST_F(PodctlService, MessagesPrintsTheDueOnesAndOnceOnlyMessagesOnce) {
    bus_.Podsim("plug pod --model RM270");
    service_.Run("add-message " + service_.Db() + " --id news --text 'Hello all' --remind 0");
    // With --remind 1 the message comes back on each run below, while --remind 0 shows the other
    // one once.
    service_.Run("add-message " + service_.Db() + " --id tip --text 'A tip' --remind 1 --kind 1");
    const ProgramResult first = Podctl("messages");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Two messages were added but the heading says 1 of 1: the one of kind 1 is not counted and
    // gets a heading without numbers.
    EXPECT_THAT(first.out, HasSubstr("[Message de Vorbix - 1 of 1 Messages]\nHello all\n"));
    EXPECT_THAT(first.out, HasSubstr("[Message de Vorbix]\nMsg #tip: A tip\n"));
    // This is a new process, so the note that "Hello all" was already shown has to outlive the
    // first run.
    const ProgramResult second = Podctl("messages");
    EXPECT_THAT(second.out, Not(HasSubstr("Hello all")));
    EXPECT_THAT(second.out, HasSubstr("Msg #tip: A tip"));
}

}  // namespace
