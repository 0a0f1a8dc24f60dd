#pragma once

#include "core/configuration.h"

class TServiceClient;

namespace workflow {

// After every plug-in: fetches the service's messages for the service's device and shows the
// due ones that the user has not dismissed ("Msg#" + id in "Messages Settings" of the per-user
// file of `Places`): each box message in a service-message box of its own, titled
// "... - n of m Messages", then the balloon lines in one balloon. A message shown once only is
// marked when it passes the filters, a box whose "Do not remind me again" was checked when it
// closes. Never raises: a failure ends the run with "ShowVorbixMessages Error: " + its message
// in the log, and what was queued is not shown.
void ShowVorbixMessages(TServiceClient& Service, const TIniPlaces& Places);

}  // namespace workflow
