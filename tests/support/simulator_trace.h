#pragma once

// Checks on what a virtual pedometer saw. A read header whose length is not that of the waiting
// reply leaves a "mismatch" line in the device's trace: the host has a reply length wrong, which
// the reply bytes alone would hide (they are zero-filled). Every fixture with a simulator bus
// checks its traces with these, so a test fails on such a line unless it asked for one.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

std::vector<std::string> MismatchLines(const std::vector<std::string>& trace);

// A test failure naming each mismatch line of `trace`.
void ExpectNoMismatch(const std::vector<std::string>& trace);

// The same for the traces of every device in a simulator directory, left since they were last
// taken: for a fixture's tear-down.
void ExpectNoMismatchInDirectory(const std::filesystem::path& directory);

}  // namespace testing_support
