/*
 * Picks the mismatch lines out of device traces and turns each into a test failure, either from
 * lines in hand or from the trace files of a directory.
 */
#include "tests/support/simulator_trace.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim/pedometer.h"
#include "tests/support/temp_home.h"

namespace testing_support {

std::vector<std::string> MismatchLines(const std::vector<std::string>& trace) {
    std::vector<std::string> lines;
    for (const std::string& line : trace) {
        if (std::string_view(line).starts_with(sim::kMismatchTraceWord))
            lines.push_back(line);
    }
    return lines;
}

void ExpectNoMismatch(const std::vector<std::string>& trace) {
    // ADD_FAILURE is not fatal, so every mismatch line is reported, not just the first.
    for (const std::string& line : MismatchLines(trace))
        ADD_FAILURE() << "the virtual pedometer saw a read of the wrong length: " << line;
}

void ExpectNoMismatchInDirectory(const std::filesystem::path& directory) {
    // With the error code a directory that cannot be opened ends the loop at once instead of
    // throwing.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() != ".trace")
            continue;
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(it->path().string()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Adds the file's path to the failures, which tells whose trace it was.
        SCOPED_TRACE(it->path().string());
        ExpectNoMismatch(lines);
    }
}

}  // namespace testing_support
