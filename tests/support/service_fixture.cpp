/*
 * Sets up a service client that talks to a scripted local peer on behalf of a fake device, with
 * logging sent to a file the tests can read. The environment points the driver library at an empty
 * simulated bus for the whole test run, while each fixture builds its own settings, device and
 * client. Bodies and LogText then show what the client sent and logged.
 */
#include "tests/support/service_fixture.h"

#include <cstdlib>
#include <optional>

#include "core/models.h"
#include "platform/dynamic_library.h"

namespace service_test {

namespace {

// The device objects bind the real driver library; on an empty simulated bus it finds no
// device, which is all these tests need of it.
class DriverEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Created here and not with the object, which is built during static initialisation,
        // before the tests start.
        bus_.emplace();
        ::setenv("RMDLL_SIMULATOR", bus_->Root().c_str(), 1);
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
    }
    void TearDown() override {
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        bus_.reset();
    }

  private:
    std::optional<testing_support::TempFolder> bus_;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kDriver =
    ::testing::AddGlobalTestEnvironment(new DriverEnvironment);

}  // namespace

ServiceFixture::ServiceFixture()
    : log_("service_test.log"),
      savedLevel_(DBG_LVL),
      peer_([](const Received&) { return SoapReply("TRUE"); }) {
    LogFile = &log_;
    DBG_LVL = 3;
    settings_.WSDLURL = peer_.BaseUrl() + "/svc";
    settings_.DeviceFile = "device.php";
    settings_.SiteID = "1";
    // The client does not exist yet, so this call only fills the settings and makes the device;
    // SetDevice follows once the client is built.
    UseDevice("RM270", "000123456");
    service_ = std::make_unique<TServiceClient>(settings_, BuildUserAgent());
    service_->SetDevice(device_.get());
}

ServiceFixture::~ServiceFixture() {
    // The global points at this fixture's own log, which is about to go.
    LogFile = nullptr;
    DBG_LVL = savedLevel_;
}

void ServiceFixture::UseDevice(const std::string& model, const std::string& serial) {
    const TModelInfo* info = ModelByName(model);
    // A failed assertion returns from this function only, leaving the previous device and settings
    // in place.
    ASSERT_NE(info, nullptr) << "no model " << model;
    settings_.DeviceModelName = model;
    settings_.DeviceUsed = info->Number;
    device_ = std::make_unique<FakeDevice>(serial);
    if (service_) {
        service_->SetDevice(device_.get());
    }
}

std::vector<std::string> ServiceFixture::Bodies() const {
    std::vector<std::string> bodies;
    for (const Received& r : peer_.Requests()) {
        bodies.push_back(r.body);
    }
    return bodies;
}

std::string ServiceFixture::LogText() const {
    return testing_support::ReadFile(log_.Path() + "/" + log_.FileName());
}

}  // namespace service_test
