#include "tests/support/simulator_trace.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace {

// The check every simulator fixture runs at its end must catch a mismatch in any device's trace.
TEST(SimulatorTrace, MismatchLinesInAnyTraceFailTheTest) {
    testing_support::TempFolder dir;
    const std::string clean = "out command 00 55 53 42 43 00 0e 01 00\n";
    const std::string mismatch = "mismatch read header asks 15 bytes, the reply has 14\n";
    testing_support::WriteFile(dir.Root() + "/a.trace", clean);
    testing_support::WriteFile(dir.Root() + "/b.dev", mismatch);  // not a trace
    testing_support::ExpectNoMismatchInDirectory(dir.Path());

    testing_support::WriteFile(dir.Root() + "/b.trace", clean + mismatch);
    EXPECT_NONFATAL_FAILURE(testing_support::ExpectNoMismatchInDirectory(dir.Path()),
                            "asks 15 bytes, the reply has 14");
}

}  // namespace
