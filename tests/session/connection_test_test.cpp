#include "session/connection_test.h"

#include <gtest/gtest.h>

#include "core/appstrings.h"
#include "platform/message_box.h"
#include "tests/support/service_fixture.h"

namespace service_test {
namespace {

using ConnectionTestBox = ServiceFixture;

TEST_F(ConnectionTestBox, TellsTheOutcomeInABoxAndLeavesErrorsToTheCaller) {
    platform::ScriptedMessageBoxes boxes;
    const std::string title = appstrings::Text(appstrings::SAppTitle);
    for (const char* answer : {"true", "no"}) {
        peer_.SetHandler([answer](const Received&) { return SoapReply(answer); });
        workflow::ConnectionTest(Service());
    }
    EXPECT_EQ(boxes.Shown(), (std::vector<platform::MessageBoxRequest>{
                                 {appstrings::Text(appstrings::SMsgConnectionTestOk), title,
                                  platform::MessageButtons::Ok, platform::MessageIcon::None},
                                 {appstrings::Text(appstrings::SMsgConnectionProblem), title,
                                  platform::MessageButtons::Ok, platform::MessageIcon::None}}));

    // Unreachable: the error number for the error dialog, and no box.
    settings_.WSDLURL = "http://127.0.0.1:1";
    EXPECT_EQ(ErrorNumberOf([&] { workflow::ConnectionTest(Service()); }), 5001);
    EXPECT_EQ(boxes.Shown().size(), 2u);
}

}  // namespace
}  // namespace service_test
