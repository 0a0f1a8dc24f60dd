// Every window these tests create binds the driver library by name, as the program does at
// start-up. The build's library stands in for the installed one, so a window finds it and
// shows no box about a missing library; the name is looked up through the platform seam, which
// also works where a sanitizer's dlopen would miss the executable's RUNPATH.

#include <gtest/gtest.h>

#include "device/orv_device.h"
#include "platform/dynamic_library.h"

namespace {

class DriverLibraryOfTheBuild final : public ::testing::Environment {
  public:
    void SetUp() override {
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
    }
    void TearDown() override {
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DriverLibraryOfTheBuild);

}  // namespace
