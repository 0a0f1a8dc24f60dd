/*
 * Turns what a virtual device, a log or a child program leaves behind into plain values a test can
 * compare. SimulatorBus points RMDLL_SIMULATOR at its scratch directory and runs podsim on it;
 * TakeTrace fetches and clears a device's trace, and TakeCommands passes that trace on to
 * CommandBlocks. Trace lines are told apart by their prefix, and the hex after it is read by
 * HexBytes. The environment variable belongs to the whole process, so buses alive together must
 * end in reverse order of creation.
 */
#include "tests/support/device_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/simulator_trace.h"

namespace device_testing {

namespace fs = std::filesystem;

namespace {

// Splits at white space, so "0C 05" gives 12 and 5; a word that is not hex makes std::stoul throw,
// and a value above FF keeps its low byte.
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
    // Two digits, a space and the terminating zero fill the four chars exactly.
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

#ifndef _WIN32
ProgramResult RunPodctl(const std::string& arguments, const std::string& input,
                        const std::string& program) {
    testing_support::Command command{
        .program = program, .arguments = testing_support::Words(arguments), .input = input};
    testing_support::FindLibraryUnderSanitizer(command, RMDLL_LIBRARY_FILE);
    return testing_support::RunChild(command);
}
#endif

// A final line feed adds no empty line, while an empty line in between is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> CommandBlocks(const std::vector<std::string>& trace) {
    const std::string header = "out command ";
    const std::string data = "out data ";
    std::vector<std::string> blocks;
    std::vector<std::uint8_t> block;
    // Bytes announced for the block being gathered; 0 means none is open, and data lines are then
    // skipped.
    std::size_t wanted = 0;
    for (const std::string& line : trace) {
        if (line.rfind(header, 0) == 0) {
            // ID, "USBC", target, length, operation, 0: operation 2 announces a command block.
            const std::vector<std::uint8_t> bytes = HexBytes(line.substr(header.size()));
            // The ID is byte 0 and "USBC" bytes 1 to 4, which puts the length at 6 and the
            // operation at 7; the size test keeps a short line from being read past its end.
            if (bytes.size() >= 8 && bytes[7] == 2) {
                wanted = bytes[6];
                block.clear();
            }
        } else if (line.rfind(data, 0) == 0 && wanted > 0) {
            std::vector<std::uint8_t> bytes = HexBytes(line.substr(data.size()));
            // Starts at 1 to skip the report ID and stops at the announced length, so padding is
            // dropped: with 3 wanted, "02 0C 05 01 00" yields "0C 05 01". A longer block continues
            // over the next data lines.
            for (std::size_t i = 1; i < bytes.size() && block.size() < wanted; ++i) {
                block.push_back(bytes[i]);
            }
            // Only a full block is reported; one cut short by a new header or by the end of the
            // trace is left out.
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
            // An empty read still gets its entry, so positions in the result match the reads in
            // the trace.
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
        // Cuts at the first separator only, so later ones stay in the message; a line without one
        // is kept whole.
        const std::size_t cut = line.find(" | ");
        lines.push_back(cut == std::string::npos ? line : line.substr(cut + 3));
    }
    return lines;
}

SimulatorBus::SimulatorBus() {
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* before = std::getenv("RMDLL_SIMULATOR"))
        before_ = before;
    setenv("RMDLL_SIMULATOR", dir_.Root().c_str(), 1);
}

SimulatorBus::~SimulatorBus() {
    // Runs while dir_ still exists, since members are destroyed after this body.
    testing_support::ExpectNoMismatchInDirectory(dir_.Path());
    // An unset variable is unset again rather than left as an empty string.
    if (before_) {
        setenv("RMDLL_SIMULATOR", before_->c_str(), 1);
    } else {
        unsetenv("RMDLL_SIMULATOR");
    }
}

std::string SimulatorBus::Podsim(const std::string& arguments) const {
#ifdef _WIN32
    const std::string program = testing_support::ProgramNamedBy("POD_PODSIM");
#else
    const std::string program = PODSIM_PROGRAM;
#endif
    std::vector<std::string> words = {"--dir", testing_support::HostPath(dir_.Root())};
    for (std::string& word : testing_support::Words(arguments))
        words.push_back(std::move(word));
    const ProgramResult result = testing_support::RunChild({.program = program, .arguments = words});
    EXPECT_EQ(result.exitCode, 0) << "podsim " << arguments << ": " << result.err;
    return result.out;
}

std::vector<std::string> SimulatorBus::TakeTrace(const std::string& name) const {
    // The trace is cleared as it is read, so its mismatches have to be checked here; the
    // destructor would no longer find them.
    std::vector<std::string> trace = Lines(Podsim("trace " + name + " --clear"));
    testing_support::ExpectNoMismatch(trace);
    return trace;
}

std::vector<std::string> SimulatorBus::TakeCommands(const std::string& name) const {
    return CommandBlocks(TakeTrace(name));
}

}  // namespace device_testing
