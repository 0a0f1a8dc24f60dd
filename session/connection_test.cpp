#include "workflow/connection_test.h"

#include "platform/message_box.h"
#include "service/service_client.h"
#include "shell/appstrings.h"

namespace workflow {

void ConnectionTest(TServiceClient& Service) {
    using namespace appstrings;
    const bool ok = Service.ConnectionTest();
    // OK is the only answer the box has.
    static_cast<void>(platform::ShowMessageBox(
        {Text(ok ? SMsgConnectionTestOk : SMsgConnectionProblem), Text(SAppTitle),
         platform::MessageButtons::Ok, platform::MessageIcon::None}));
}

}  // namespace workflow
