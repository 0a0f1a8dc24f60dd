#include "core/pod_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "device/orv_device.h"
#include "service/service_error.h"
#include "session/upload_core.h"

namespace {

// What the outermost handlers, the error dialog and podctl read off a failure: the number from
// the failure itself, never parsed back out of its message.
TEST(PodFailure, CarriesItsNumberAndCause) {
    struct Case {
        const char* name;
        const std::exception& failure;
        const char* what;
        int shown;
        bool hasText;
        const char* described;
    };
    const EServiceError network(TErrorNumber::Network, "http://x/: refused");
    const EDeviceError command("command 0x06: no answer");
    const EDeviceError read(TDeviceFailureText{"Erreur de lecture"}, "command 0x08: 3 bytes");
    const workflow::EUploadError upload("5003: command 0x06");
    const std::runtime_error numeral("5001");  // a number in the text is no error number
    const Case cases[] = {
        {"service", network, "5001", 5001, false, "5001: http://x/: refused"},
        {"device command", command, "5003", 5003, false, "5003: command 0x06: no answer"},
        {"device text", read, "Erreur de lecture", 5003, true,
         "Erreur de lecture: command 0x08: 3 bytes"},
        {"upload", upload, "5004", 5004, false, "5004: 5003: command 0x06"},
        {"other", numeral, "5001", 5003, false, "5001"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.failure.what(), c.what) << c.name;
        EXPECT_EQ(ShownErrorNumber(c.failure), c.shown) << c.name;
        EXPECT_EQ(DescribedFailure(c.failure), c.described) << c.name;
        const auto* numbered = dynamic_cast<const EPodFailure*>(&c.failure);
        EXPECT_EQ(numbered != nullptr && numbered->HasText(), c.hasText) << c.name;
    }
    EXPECT_EQ(EServiceError(TErrorNumber::NoSerialIssued).Cause(), "");
}

}  // namespace
