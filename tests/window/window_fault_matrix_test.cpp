// The window's plug-in, registration and upload under every fault: the virtual pedometer
// leaving the bus after each command of the sequence in turn, and podservice failing each
// operation the sequence calls with each kind of fault. Every cell must show the error number
// in its dialog, end in Idle, set no flag without a TRUE, log an ERROR line, leave the settings
// as they were, and be followed by a clean session that works. The matrix is printed as a
// table.

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/pod_failure.h"
#include "session/error_dialog.h"
#include "sim/device_file.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/window_driver.h"

namespace {

using window_testing::kPassword;
using window_testing::WindowDriver;

constexpr const char* kDevice = "pod";

// A sequence of the window, from the state it starts in.
struct Sequence {
    std::string name;
    bool paired;                          // whether the device is paired before the plug-in
    std::vector<std::string> operations;  // the service operations it calls
};

struct Cell {
    std::string sequence, fault, shown;  // shown: the dialog's number, "refused", or "-"
    std::string state = "?";             // what the window was in right after the sequence
    std::vector<std::string> problems;
};

// What a cell must end in: the error dialog with its number, or no dialog and a session that
// goes on in a state of its own until the user or an unplug ends it.
struct Expected {
    std::string number;     // the dialog's number; empty when the session goes on
    std::string state;      // with no dialog: "ready", "pairing" or "complete"
    bool refusal = false;   // with no dialog: the pairing error box
    bool errorLine = true;  // the log holds an ERROR line
};

Expected Dialog(const std::string& number) {
    return {number, "", false, true};
}

// A SOAP fault that comes with status 200 is read as the service's answer: its fault code is
// no "TRUE", so the service refused. Any other fault of the HTTP layer is 5001, of the reply
// 5002; the upload tells every failure as 5004. The messages come last and fail quietly.
Expected ForServiceFault(const std::string& sequence, const std::string& operation,
                         const std::string& kind) {
    if (operation == "device_vXGetMessages")
        return {"", "ready", false, kind != "fault200"};
    if (kind == "fault200") {
        if (sequence == "plug-in")
            return {"", "pairing", false, false};
        if (sequence == "registration")
            return {"", "pairing", true, false};
        return {"", "complete", false, false};
    }
    if (sequence == "upload")
        return Dialog("5004");
    return Dialog(kind == "http500" || kind == "reset" ? "5001" : "5002");
}

// The device leaving after command `k`: the plug-in's last command is the serial read of the
// messages fetch, which goes on without it; the unplug then ends the session.
Expected ForVanish(const std::string& sequence, std::size_t k, std::size_t blocks) {
    if (sequence == "upload")
        return Dialog("5004");
    if (sequence == "plug-in" && k == blocks)
        return {"", "ready", false, true};
    return Dialog("5003");
}

const std::vector<std::string> kFaultKinds = {"http500",      "fault200", "malformed",
                                              "wrong-prefix", "empty",    "reset"};

// The matrix as a table; how many of its cells failed.
std::size_t Print(const std::vector<Cell>& cells) {
    std::size_t failed = 0;
    std::printf("%-15s %-58s %-8s %-9s %s\n", "sequence", "fault", "shown", "then", "outcome");
    for (const Cell& cell : cells) {
        failed += cell.problems.empty() ? 0 : 1;
        std::printf("%-15s %-58s %-8s %-9s %s\n", cell.sequence.c_str(), cell.fault.c_str(),
                    cell.shown.c_str(), cell.state.c_str(),
                    testing_support::OutcomeOf(cell.problems).c_str());
    }
    std::printf("%zu cells, %zu failed\n", cells.size(), failed);
    return failed;
}

class WindowFaultMatrix : public ::testing::Test {
  protected:
    TMainForm& Form() { return driver_.Form(); }
    std::string Flags() const {
        const auto device = driver_.Show(kDevice);
        return device["flags"].get<std::string>() + (device["flag_today"].get<bool>() ? "+" : "-");
    }
    // day → data as the service holds them for the device.
    std::map<std::string, std::string> StoredDays() const {
        const nlohmann::json shown = driver_.Service().Show(serial_);
        std::map<std::string, std::string> days;
        for (const auto& upload : shown["uploads"])
            days[upload["day"].get<std::string>()] = upload["data"].get<std::string>();
        return days;
    }
    bool ReadyToUpload() { return Form().Session.PodPluggedIn && Form().btnDownload->isVisible(); }
    bool Pairing() { return Form().Session.PodPluggedIn && Form().pnlPairing->isVisible(); }

    // The window in the state the sequence starts from, with the device plugged in afresh:
    // no day uploaded, and for the registration a serial the service does not know.
    bool Begin(const Sequence& sequence) {
        // One paired device serves every cell that needs one: pairing is the slow part. New
        // day records each round, so an accepted upload always changes what is stored.
        ++round_;
        const bool pair = sequence.paired && !pairedOnce_;
        serial_ =
            sequence.paired ? "RM2700000020000" : "RM27000000" + std::to_string(20000 + round_);
        driver_.FreshDevice(kDevice, serial_, pair);
        pairedOnce_ = pairedOnce_ || pair;
        driver_.Bus().Podsim(std::string("set ") + kDevice + " seed=" + std::to_string(round_));
        if (sequence.name == "plug-in")
            return true;
        driver_.Tick();
        static_cast<void>(driver_.Bus().TakeTrace(kDevice));
        return sequence.paired ? ReadyToUpload() : Pairing();
    }
    void Act(const Sequence& sequence) {
        if (sequence.name == "plug-in") {
            driver_.Tick();
        } else if (sequence.name == "registration") {
            Form().txtUserName->setText("alice");
            Form().txtPassword->setText(kPassword);
            Form().btnRegister->click();
        } else if (sequence.name == "flag reset") {
            Form().mnuResetDataFlags->trigger();  // the question is answered Yes
        } else if (sequence.name == "serial number") {
            Form().mnuSerialNumber->trigger();
        } else if (sequence.name == "connection test") {
            Form().ConnectionTest1->trigger();
        } else {
            Form().btnDownload->click();
        }
    }
    // What a clean run of the sequence must end in; the session is then closed.
    void CleanRun(const Sequence& sequence, Cell& cell,
                  const std::map<std::string, std::string>& storedBefore) {
        auto problem = [&cell](const std::string& text) {
            cell.problems.push_back("clean session after: " + text);
        };
        driver_.Tick();
        if (!(sequence.paired ? ReadyToUpload() : Pairing()))
            problem("the plug-in did not reach its state");
        if (sequence.name != "plug-in" && Form().Session.PodPluggedIn)
            Act(sequence);
        if (sequence.name == "registration" && !ReadyToUpload())
            problem("the registration did not end in Ready to upload");
        if (sequence.name == "upload") {
            if (Form().lblProcessing->text() != "Envoi terminé")
                problem("the upload did not complete");
            // Every day now holds this round's records, sent by the faulty run or by this one.
            const auto stored = StoredDays();
            if (stored.size() != 15)
                problem("the service holds " + std::to_string(stored.size()) + " days, not 15");
            for (const auto& [day, data] : stored) {
                if (const auto before = storedBefore.find(day);
                    before != storedBefore.end() && before->second == data)
                    problem(day + " was not sent again");
            }
            if (Flags() != "11111111111111+")
                problem("flags " + Flags() + " after a clean upload");
        }
        for (const auto& box : driver_.TakeBoxes())
            problem("a box: " + box.caption);
        Form().btnClose->click();
        if (!driver_.Idle())
            problem("the close button did not end it");
    }

    bool InState(const std::string& state) {
        if (state == "ready")
            return ReadyToUpload();
        if (state == "pairing")
            return Pairing();
        return Form().Session.PodPluggedIn && Form().lblProcessing->text() == "Envoi terminé";
    }

    Cell Run(const Sequence& sequence, const std::string& fault, const Expected& expected,
             const std::function<void()>& arm, const std::function<void()>& disarm) {
        Cell cell{sequence.name, fault, "-", "?", {}};
        auto problem = [&cell](const std::string& text) { cell.problems.push_back(text); };
        if (!Begin(sequence)) {
            problem("the window did not reach the sequence's start");
            return cell;
        }
        static_cast<void>(driver_.TakeBoxes());
        const std::string flagsBefore = Flags();
        const std::string iniBefore = testing_support::ReadFile(driver_.IniPath());
        const std::size_t logBefore = testing_support::ReadFile(driver_.LogPath()).size();
        const auto storedBefore = StoredDays();
        arm();
        Act(sequence);

        const auto boxes = driver_.TakeBoxes();
        std::smatch number;
        if (boxes.size() == 1 &&
            std::regex_search(boxes[0].caption, number, std::regex("Erreur: (50[0-9][0-9])$")))
            cell.shown = number[1];
        else if (boxes.size() == 1 && boxes[0].caption == "Gestionnaire Vorbix")
            cell.shown = "refused";
        const std::string wanted = !expected.number.empty() ? expected.number
                                   : expected.refusal       ? "refused"
                                                            : "-";
        if (cell.shown != wanted || boxes.size() > 1)
            problem(std::to_string(boxes.size()) + " boxes" +
                    (boxes.empty() ? "" : " (" + boxes[0].caption + ")") + ", not " + wanted);
        bool removalNoticed = false;
        if (expected.number.empty()) {
            if (InState(expected.state))
                cell.state = expected.state;
            else
                problem("the session did not go on in " + expected.state);
            // The unplug's tick ends it, or else the user.
            if (!driver_.Plugged(kDevice)) {
                driver_.NoticeRemoval();
                removalNoticed = true;
                driver_.Tick();
            } else {
                Form().btnClose->click();
            }
        } else {
            if (!Form().tmrDetectUSBChanges->isActive())
                problem("the detection timer stayed off after the dialog");
            if (driver_.Idle())
                cell.state = "idle";
        }
        Form().tmrDetectUSBChanges->stop();  // the test ticks
        if (!driver_.Idle())
            problem("the window is not Idle");
        const std::string log = testing_support::ReadFile(driver_.LogPath()).substr(logBefore);
        if (expected.errorLine && log.find("| ERROR |") == std::string::npos)
            problem("no ERROR line in the log");
        if (StoredDays() == storedBefore && Flags() != flagsBefore)
            problem("flags changed from " + flagsBefore + " to " + Flags() + " without a TRUE");
        if (testing_support::ReadFile(driver_.IniPath()) != iniBefore)
            problem("the settings changed");

        disarm();
        if (driver_.Plugged(kDevice))
            driver_.Unplug(kDevice);
        else if (!removalNoticed)
            driver_.NoticeRemoval();
        driver_.Plug(std::string(kDevice) + " --model RM270");
        CleanRun(sequence, cell, storedBefore);
        return cell;
    }

    // How many command blocks a clean run of the sequence sends to the device.
    std::size_t CommandsOf(const Sequence& sequence) {
        EXPECT_TRUE(Begin(sequence)) << sequence.name;
        Act(sequence);
        const std::size_t blocks = driver_.Bus().TakeCommands(kDevice).size();
        const auto boxes = driver_.TakeBoxes();
        EXPECT_EQ(boxes.size(), BoxesOf(sequence).size()) << sequence.name;
        Form().btnClose->click();
        return blocks;
    }

    // The boxes a run of the sequence shows when nothing goes wrong: their texts.
    std::vector<std::string> BoxesOf(const Sequence& sequence) const {
        using namespace appstrings;
        if (sequence.name == "flag reset")
            return {Text(SMsgConfirmResetFlags), Text(SMsgFlagsReset)};
        if (sequence.name == "serial number")
            return {Text(SMsgSerialNumberLabel) + " " + serial_};
        if (sequence.name == "connection test")
            return {Text(SMsgConnectionTestOk)};
        return {};
    }

    // Whether the device has left the bus by itself, as its file says; read directly, since
    // this is asked at every pass of the window's loop.
    bool LeftTheBus() const {
        const std::string text = testing_support::ReadFile(
            (driver_.Bus().Directory() / (std::string(kDevice) + ".dev")).string());
        std::string error;
        const std::optional<sim::DeviceState> device = sim::FromDeviceFileText(text, error);
        return device && !device->plugged;  // a file caught half-written is looked at again
    }

    // The user's pause between pulling the device and plugging it in again, with the ticks it
    // brings: the removal's, which ends the session, then the arrival's, which must leave the
    // running sequence alone.
    void ComeBack(Cell& cell) {
        auto problem = [&cell](const std::string& text) { cell.problems.push_back(text); };
        if (driver_.Plugged(kDevice))
            driver_.Unplug(kDevice);
        else
            driver_.NoticeRemoval();
        driver_.Tick();
        if (Form().Session.PodPluggedIn || Form().isVisible())
            problem("the removal's tick did not end the session");
        const std::size_t logBefore = testing_support::ReadFile(driver_.LogPath()).size();
        driver_.Plug(std::string(kDevice) + " --model RM270");
        driver_.Tick();
        const std::string log = testing_support::ReadFile(driver_.LogPath()).substr(logBefore);
        if (Form().Session.PodPluggedIn || Form().isVisible() ||
            log.find("SetupDevice - ") != std::string::npos)
            problem("a plug-in ran under the sequence");
    }

    // The device leaves after command `k` of the sequence and is back before the next one
    // (`k` 0: it leaves and comes back while the sequence's box is open). The sequence goes on
    // with the device that came back and does its work; the arrival waits for its end, and the
    // tick after it starts a new session, which is ready to upload.
    // With `uploadFault`, the service then fails the upload that way: its error dialog ends
    // the sequence, and its reset clears the arrival, so the tick after starts nothing.
    Cell RunReturn(const Sequence& sequence, std::size_t k, std::size_t blocks,
                   const std::string& uploadFault = "") {
        Cell cell{sequence.name,
                  (k == 0 ? "device leaves and comes back under its box"
                          : "device leaves after command " + std::to_string(k) + " of " +
                                std::to_string(blocks) + ", comes back") +
                      (uploadFault.empty() ? "" : "; " + uploadFault + " at the upload"),
                  "-",
                  "?",
                  {}};
        auto problem = [&cell](const std::string& text) { cell.problems.push_back(text); };
        if (!Begin(sequence)) {
            problem("the window did not reach the sequence's start");
            return cell;
        }
        if (sequence.name == "flag reset")
            driver_.Bus().Podsim(std::string("set ") + kDevice + " flags=10110011100011");
        static_cast<void>(driver_.TakeBoxes());
        const auto storedBefore = StoredDays();
        if (k > 0)
            driver_.Bus().Podsim(std::string("set ") + kDevice +
                                 " vanish_after=" + std::to_string(k));
        bool back = false;
        driver_.OnEveryPass([&] {
            if (back || (k > 0 ? !LeftTheBus() : driver_.TakeBoxes().empty()))
                return;
            back = true;
            ComeBack(cell);
        });
        const std::string serviceFault =
            "fault " + driver_.Service().Db() + " device_vXUploadDeciveData ";
        if (!uploadFault.empty())
            driver_.Service().Run(serviceFault + uploadFault);
        Act(sequence);
        driver_.OnEveryPass({});
        if (!back)
            problem("the device never left");

        std::vector<std::string> shown;
        for (const auto& box : driver_.TakeBoxes())
            shown.push_back(box.text);
        std::vector<std::string> wanted = BoxesOf(sequence);
        if (k == 0)  // the box that brought the device back was taken there
            wanted.erase(wanted.begin());
        if (!uploadFault.empty())
            wanted = {workflow::ErrorDialogFor(static_cast<int>(TErrorNumber::Upload))->Text};
        cell.shown = std::to_string(shown.size()) + " box" + (shown.size() == 1 ? "" : "es");
        if (shown != wanted)
            problem("boxes: " + testing_support::OutcomeOf(shown));
        if (!uploadFault.empty()) {
            driver_.Service().Run(serviceFault + "none");
            if (Form().Session.WM_PodPluggedIn)
                problem("the arrival outlived the error dialog");
            driver_.Tick();
            if (driver_.Idle())
                cell.state = "idle";
            else
                problem("the tick after the error dialog did not leave the window Idle");
            if (Flags() != "00000000000000-")
                problem("flags " + Flags() + " after a failed upload");
            return cell;
        }
        if (!Form().Session.WM_PodPluggedIn)
            problem("the arrival was not kept");

        driver_.Tick();
        if (ReadyToUpload())
            cell.state = "ready";
        else
            problem("the tick after the sequence did not start a session ready to upload");
        if (sequence.name == "upload") {
            const auto stored = StoredDays();
            std::size_t sent = 0;
            for (const auto& [day, data] : stored) {
                const auto before = storedBefore.find(day);
                sent += before == storedBefore.end() || before->second != data ? 1 : 0;
            }
            if (stored.size() != 15 || sent != 15)
                problem(std::to_string(sent) + " of " + std::to_string(stored.size()) +
                        " days sent");
            if (Flags() != "11111111111111+")
                problem("flags " + Flags() + " after the upload");
        } else if (sequence.name == "flag reset" && Flags() != "00000000000000-") {
            problem("flags " + Flags() + " after the reset");
        }
        for (const auto& box : driver_.TakeBoxes())
            problem("a box in the new session: " + box.caption);
        Form().btnClose->click();
        if (!driver_.Idle())
            problem("the close button did not end the new session");
        return cell;
    }

    WindowDriver driver_;
    int round_ = 0;
    bool pairedOnce_ = false;
    std::string serial_;
};

TEST_F(WindowFaultMatrix, EveryDeviceAndServiceFaultEndsInIdleAndTheNextSessionWorks) {
    const std::vector<Sequence> sequences = {
        {"plug-in", true, {"device_vXCheckDeviceSerialNumber", "device_vXGetMessages"}},
        {"registration", false, {"device_vXPairDevice"}},
        {"upload", true, {"device_vXUploadDeciveData"}},
    };
    const std::string db = driver_.Service().Db();
    std::vector<Cell> cells;
    std::size_t index = 0;
    for (const Sequence& sequence : sequences) {
        const std::size_t blocks = CommandsOf(sequence);
        ASSERT_GT(blocks, 0u) << sequence.name;
        for (std::size_t k = 1; k <= blocks; ++k) {
            if (!testing_support::InThisShard(index++))
                continue;
            cells.push_back(Run(
                sequence,
                "device leaves after command " + std::to_string(k) + " of " +
                    std::to_string(blocks),
                ForVanish(sequence.name, k, blocks),
                [&] {
                    driver_.Bus().Podsim(std::string("set ") + kDevice +
                                         " vanish_after=" + std::to_string(k));
                },
                [&] {
                    driver_.Bus().Podsim(std::string("set ") + kDevice + " vanish_after=off");
                }));
        }
        for (const std::string& operation : sequence.operations) {
            for (const std::string& kind : kFaultKinds) {
                if (!testing_support::InThisShard(index++))
                    continue;
                cells.push_back(Run(
                    sequence, kind + " at " + operation,
                    ForServiceFault(sequence.name, operation, kind),
                    [&] { driver_.Service().Run("fault " + db + " " + operation + " " + kind); },
                    [&] { driver_.Service().Run("fault " + db + " " + operation + " none"); }));
            }
        }
    }

    EXPECT_EQ(Print(cells), 0u);
}

// The device pulled out in the middle of a sequence and plugged in again before its next
// command, with the ticks of the pause in between: the unplug ends the session, and the
// arrival waits until the sequence, which goes on with the device that came back, has ended.
TEST_F(WindowFaultMatrix, ADeviceThatComesBackUnderASequenceWaitsForItsEnd) {
    const std::vector<Sequence> sequences = {
        {"plug-in", true, {}},    {"registration", false, {}}, {"upload", true, {}},
        {"flag reset", true, {}}, {"serial number", true, {}},
    };
    std::vector<Cell> cells;
    std::size_t index = 0, uploadBlocks = 0;
    for (const Sequence& sequence : sequences) {
        const std::size_t blocks = CommandsOf(sequence);
        ASSERT_GT(blocks, 0u) << sequence.name;
        if (sequence.name == "upload")
            uploadBlocks = blocks;
        for (std::size_t k = 1; k <= blocks; ++k) {
            if (testing_support::InThisShard(index++))
                cells.push_back(RunReturn(sequence, k, blocks));
        }
    }
    if (testing_support::InThisShard(index++))
        cells.push_back(RunReturn({"connection test", true, {}}, 0, 0));
    if (testing_support::InThisShard(index++))
        cells.push_back(RunReturn({"upload", true, {}}, 1, uploadBlocks, "http500"));
    EXPECT_EQ(Print(cells), 0u);
}

}  // namespace
