// podctl check, pair and upload under every fault: the virtual pedometer leaving the bus after
// each command of the sequence in turn, and podservice failing each operation the command uses
// with each kind of fault. Every cell must end with the error number printed, the error line in
// the log, no flag set without a TRUE, the settings untouched, and a clean run after it that
// works. The matrix is printed as a table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "tests/support/child_process.h"
#include "tests/support/device_test_support.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/podservice_process.h"
#include "tests/support/temp_home.h"

namespace {

using device_testing::ProgramResult;
using nlohmann::json;
using testing_support::InThisShard;
using testing_support::TypedLine;

constexpr const char* kPassword = "s3cret";
const std::string kDeviceReadError = appstrings::Text(appstrings::SMsgDeviceReadError);

struct Command {
    std::string name;                     // podctl's command
    bool paired;                          // whether the device is paired before it runs
    std::vector<std::string> operations;  // the service operations it calls
};

struct Cell {
    std::string command, fault;
    int exitCode = -1;
    std::string error;  // "5003", or "" when none was printed
    std::vector<std::string> problems;
};

// What the user is told for each kind of service fault: the network or HTTP layer (5001), an
// answer that is none (5002), and a SOAP fault sent with status 200, whose fault code is read
// as the answer, so the service just said no. The upload sequence tells every failure of its
// own as 5004; the exit code says which side failed behind it.
struct Told {
    int exitCode;
    std::string number;
    std::string text = {};  // the device's own text, for a failure that carries no number
};
const std::map<std::string, std::string> kFaultNumbers = {
    {"http500", "5001"},   {"reset", "5001"},        {"fault200", ""},
    {"malformed", "5002"}, {"wrong-prefix", "5002"}, {"empty", "5002"},
};
Told Expected(const std::string& command, const std::string& operation, const std::string& kind) {
    const std::string number = kFaultNumbers.at(kind);
    if (number.empty()) {
        // "not known" ends check and upload; pair goes on and pairs.
        const bool pairsAnyway =
            command == "pair" && operation == "device_vXCheckDeviceSerialNumber";
        return {pairsAnyway ? 0 : 3, ""};
    }
    return {5, operation == "device_vXUploadDeciveData" ? "5004" : number};
}

class PodctlFaultMatrix : public ::testing::Test {
  protected:
    PodctlFaultMatrix() : service_(home_.Root()) {
        home_.MakeUserFolder();
        testing_support::WriteFile(IniPath(), "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                                                  std::to_string(service_.Port()) +
                                                  "\n[Program Settings]\nDebugLevel=3\n"
                                                  "DateWarning=Off\n");
        service_.Run("add-user " + service_.Db() + " alice", kPassword);
    }

    std::string IniPath() const { return home_.UserFolder() + "/PodManager.ini"; }
    std::string LogPath() const { return home_.UserFolder() + "/podctl.log"; }

    ProgramResult Podctl(const std::string& command) {
        return device_testing::RunPodctl(command == "pair" ? "pair --user alice" : command,
                                         command == "pair" ? TypedLine(kPassword) : "");
    }

    // A device that has never uploaded, plugged in afresh, paired or not; the service forgets
    // whatever it stored for it.
    void FreshDevice(bool paired) {
        ++round_;
        serial_ = "RM27000000" + std::to_string(10000 + round_);
        bus_.Podsim("plug pod" + std::to_string(round_) + " --model RM270 --serial " + serial_);
        if (round_ > 1)
            bus_.Podsim("unplug pod" + std::to_string(round_ - 1));
        if (paired) {
            const ProgramResult pair = Podctl("pair");
            ASSERT_EQ(pair.exitCode, 0) << pair.err;
        }
        static_cast<void>(bus_.TakeTrace(Device()));
    }
    std::string Device() const { return "pod" + std::to_string(round_); }
    std::string Flags() const {
        return json::parse(bus_.Podsim("show " + Device()))["flags"].get<std::string>();
    }
    std::size_t StoredDays() const { return service_.Show(serial_)["uploads"].size(); }

    // Runs one cell: `arm` sets the fault up, `disarm` takes it away before the clean run.
    Cell Run(const Command& command, const std::string& fault, const Told& told,
             const std::function<void()>& arm, const std::function<void()>& disarm) {
        Cell cell;
        cell.command = command.name;
        cell.fault = fault;
        FreshDevice(command.paired);
        const std::string flagsBefore = Flags();
        const std::string iniBefore = testing_support::ReadFile(IniPath());
        const std::size_t logBefore = testing_support::ReadFile(LogPath()).size();
        arm();
        const ProgramResult run = Podctl(command.name);
        cell.exitCode = run.exitCode;
        std::smatch number;
        if (std::regex_search(run.err, number, std::regex("error (50[0-9][0-9])")))
            cell.error = number[1];
        auto problem = [&cell](const std::string& text) { cell.problems.push_back(text); };
        if (run.exitCode < 0 || run.exitCode > 8)
            problem("crashed or killed: " + run.err.substr(0, 200));
        if (!told.text.empty() && run.err.find(told.text) == std::string::npos)
            problem("not told '" + told.text + "': " + run.err.substr(0, 200));
        if (run.exitCode != told.exitCode || cell.error != told.number)
            problem("told " + (cell.error.empty() ? "no number" : cell.error) + " with exit " +
                    std::to_string(run.exitCode) + ", not " +
                    (told.number.empty() ? "no number" : told.number) + " with exit " +
                    std::to_string(told.exitCode));
        const std::string newLog = testing_support::ReadFile(LogPath()).substr(logBefore);
        if (!told.number.empty() && newLog.find("| ERROR |") == std::string::npos)
            problem("no ERROR line in the log");
        const bool accepted = StoredDays() > 0;
        if (!accepted && Flags() != flagsBefore)
            problem("flags changed from " + flagsBefore + " to " + Flags() + " without a TRUE");
        if (testing_support::ReadFile(IniPath()) != iniBefore)
            problem("the settings changed");
        disarm();
        const ProgramResult clean = Podctl(command.name);
        if (clean.exitCode != 0)
            problem("the clean run after it ended " + std::to_string(clean.exitCode) + ": " +
                    clean.err.substr(0, 200));
        if (command.name == "upload" && clean.exitCode == 0 && StoredDays() != 15)
            problem("the service holds " + std::to_string(StoredDays()) + " days, not 15");
        return cell;
    }

    // The command blocks a clean run of the command sends to the device ("03 ...").
    std::vector<std::string> CommandsOf(const Command& command) {
        FreshDevice(command.paired);
        const ProgramResult run = Podctl(command.name);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return bus_.TakeCommands(Device());
    }

    testing_support::TempHome home_;
    device_testing::SimulatorBus bus_;
    testing_support::Podservice service_;
    int round_ = 0;
    std::string serial_;
};

TEST_F(PodctlFaultMatrix, EveryDeviceAndServiceFaultEndsCleanly) {
    const std::vector<Command> commands = {
        {"check", true, {"device_vXCheckDeviceSerialNumber"}},
        {"pair", false, {"device_vXCheckDeviceSerialNumber", "device_vXPairDevice"}},
        {"upload", true, {"device_vXCheckDeviceSerialNumber", "device_vXUploadDeciveData"}},
    };
    std::vector<Cell> cells;
    std::size_t index = 0;
    for (const Command& command : commands) {
        const std::vector<std::string> blocks = CommandsOf(command);
        ASSERT_FALSE(blocks.empty()) << command.name;
        bool uploadSequence = false;
        for (std::size_t k = 1; k <= blocks.size(); ++k) {
            // The serial number's read (0x03) fails with the device's text; any other command
            // with 5003; once the upload has begun reading days, every failure is its 5004.
            const bool serialRead = blocks[k - 1].rfind("03", 0) == 0;
            uploadSequence = uploadSequence || (command.name == "upload" && !serialRead);
            const Told told = uploadSequence ? Told{6, "5004"}
                              : serialRead   ? Told{6, "", kDeviceReadError}
                                             : Told{6, "5003"};
            if (!InThisShard(index++))
                continue;
            cells.push_back(Run(
                command,
                "device leaves after command " + std::to_string(k) + " of " +
                    std::to_string(blocks.size()) + " (" + blocks[k - 1].substr(0, 2) + ")",
                told,
                [&] { bus_.Podsim("set " + Device() + " vanish_after=" + std::to_string(k)); },
                [&] {
                    bus_.Podsim("set " + Device() + " vanish_after=off");
                    bus_.Podsim("plug " + Device() + " --model RM270 --serial " + serial_);
                }));
        }
        for (const std::string& operation : command.operations) {
            for (const auto& [kind, number] : kFaultNumbers) {
                if (!InThisShard(index++))
                    continue;
                cells.push_back(Run(
                    command, kind + " at " + operation, Expected(command.name, operation, kind),
                    [&] { service_.Run("fault " + service_.Db() + " " + operation + " " + kind); },
                    [&] { service_.Run("fault " + service_.Db() + " " + operation + " none"); }));
            }
        }
    }

    std::size_t failed = 0;
    std::printf("%-8s %-62s %-5s %-6s %s\n", "command", "fault", "exit", "error", "outcome");
    for (const Cell& cell : cells) {
        failed += cell.problems.empty() ? 0 : 1;
        std::printf("%-8s %-62s %-5d %-6s %s\n", cell.command.c_str(), cell.fault.c_str(),
                    cell.exitCode, cell.error.c_str(),
                    testing_support::OutcomeOf(cell.problems).c_str());
    }
    std::printf("%zu cells, %zu failed\n", cells.size(), failed);
    EXPECT_EQ(failed, 0u);
}

}  // namespace
