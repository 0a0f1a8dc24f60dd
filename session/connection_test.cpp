#include "session/connection_test.h"

#include "core/appstrings.h"
#include "platform/message_box.h"
#include "service/service_client.h"

namespace workflow {

void ConnectionTest(TServiceClient& Service) {
    using namespace appstrings;
    const bool ok = Service.ConnectionTest();
    platform::ShowOkBox(Text(ok ? SMsgConnectionTestOk : SMsgConnectionProblem), Text(SAppTitle));
}

}  // namespace workflow
