/*
 * Runs programs through the shell and turns what they print into values that tests can compare.
 * SimulatorBus points the process at a scratch directory and drives podsim on it through Run. The
 * trace text it gets back passes through Lines, then CommandBlocks or FeatureReplies, which parse
 * its hex dumps. Taking a trace also clears it, so a test that needs both commands and replies
 * takes it once and parses it twice.
 */
#include "tests/device/device_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "tests/support/temp_home.h"

namespace device_testing {

namespace fs = std::filesystem;

namespace {

// The process ID and a random number keep test processes running side by side out of each other's
// folders.
fs::path ScratchFolder(const std::string& kind) {
    std::random_device random;
    fs::path path = fs::temp_directory_path() /
                    (kind + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    fs::create_directories(path);
    return path;
}

// Words are split at blanks. A word that doesn't start as a hex number makes std::stoul throw.
std::vector<std::uint8_t> HexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two digits, a blank and the terminating zero.
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

}  // namespace

// A quote can't be escaped inside single quotes, so each one closes the word, adds \' and reopens
// it: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

ProgramResult Run(const std::string& command) {
    const fs::path scratch = ScratchFolder("device-run");
    const std::string out = (scratch / "out").string();
    const std::string err = (scratch / "err").string();
    // With input from /dev/null, a program that reads finds end of file instead of waiting on the
    // terminal.
    const int status =
        std::system((command + " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null").c_str());
    ProgramResult result;
    // WEXITSTATUS has meaning only after a normal exit; otherwise exitCode keeps its -1.
    if (status != -1 && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = testing_support::ReadFile(out);
    result.err = testing_support::ReadFile(err);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// A header announcing 3 bytes, then data "00 0C 05 01 00", gives "0C 05 01": the first byte is
// skipped and the surplus dropped. A block still short when the trace ends is not returned.
std::vector<std::string> CommandBlocks(const std::vector<std::string>& trace) {
    const std::string header = "out command ";
    const std::string data = "out data ";
    std::vector<std::string> blocks;
    std::vector<std::uint8_t> block;
    std::size_t wanted = 0;
    for (const std::string& line : trace) {
        if (line.rfind(header, 0) == 0) {
            // ID, "USBC", target, length, operation, 0: operation 2 announces a command block.
            const std::vector<std::uint8_t> bytes = HexBytes(line.substr(header.size()));
            if (bytes.size() >= 8 && bytes[7] == 2) {
                wanted = bytes[6];
                block.clear();
            }
        } else if (line.rfind(data, 0) == 0 && wanted > 0) {
            std::vector<std::uint8_t> bytes = HexBytes(line.substr(data.size()));
            for (std::size_t i = 1; i < bytes.size() && block.size() < wanted; ++i) {
                block.push_back(bytes[i]);
            }
            if (block.size() == wanted) {
                blocks.push_back(HexText(block));
                wanted = 0;
            }
        }
    }
    return blocks;
}

std::vector<std::vector<std::uint8_t>> FeatureReplies(const std::vector<std::string>& trace) {
    const std::string feature = "feature data ";
    std::vector<std::vector<std::uint8_t>> replies;
    for (const std::string& line : trace) {
        if (line.rfind(feature, 0) == 0) {
            std::vector<std::uint8_t> bytes = HexBytes(line.substr(feature.size()));
            // An empty reply stays in the list, so positions still match the order of the reads.
            if (!bytes.empty())
                bytes.erase(bytes.begin());
            replies.push_back(bytes);
        }
    }
    return replies;
}

std::vector<std::string> LogLines(const fs::path& file) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(testing_support::ReadFile(file.string()))) {
        // Only the first separator is cut at, so later ones stay in the message; a line without
        // one is kept whole.
        const std::size_t cut = line.find(" | ");
        lines.push_back(cut == std::string::npos ? line : line.substr(cut + 3));
    }
    return lines;
}

SimulatorBus::SimulatorBus() : dir_(ScratchFolder("device-bus")) {
    // The variable belongs to the whole process, so only one bus should live at a time.
    setenv("RMDLL_SIMULATOR", dir_.c_str(), 1);
}

SimulatorBus::~SimulatorBus() {
    unsetenv("RMDLL_SIMULATOR");
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string SimulatorBus::Podsim(const std::string& arguments) const {
    const ProgramResult result =
        Run(Quoted(PODSIM_PROGRAM) + " --dir " + Quoted(dir_.string()) + " " + arguments);
    // EXPECT records the failure and goes on, so the output is returned even then.
    EXPECT_EQ(result.exitCode, 0) << "podsim " << arguments << ": " << result.err;
    return result.out;
}

std::vector<std::string> SimulatorBus::TakeTrace(const std::string& name) const {
    return Lines(Podsim("trace " + name + " --clear"));
}

std::vector<std::string> SimulatorBus::TakeCommands(const std::string& name) const {
    return CommandBlocks(TakeTrace(name));
}

}  // namespace device_testing
