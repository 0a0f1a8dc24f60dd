#pragma once

class TServiceClient;

namespace workflow {

// The tray menu's connection test: runs it and tells the outcome in a box under the program's
// title, OK only, no icon. Raises 5001/5002 for the caller's error dialog; no box then.
void ConnectionTest(TServiceClient& Service);

}  // namespace workflow
