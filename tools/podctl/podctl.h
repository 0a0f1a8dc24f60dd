#pragma once

// podctl: the command-line client on the application's own device and service code.
// Commands live in a table; each adds its options to its CLI11 command and runs over a Context.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/models.h"
#include "device/orv_device.h"
#include "session/session.h"

namespace CLI {
class App;
}

namespace podctl {

// Exit codes, one for each kind of failure a script may want to tell apart, as --help
// documents them.
enum ExitCode : int {
    kExitDone = 0,
    kExitFailure = 1,         // none of the kinds below: a file that cannot be written, ...
    kExitUsage = 2,           // a wrong command line, or a request refused as it stands
    kExitServiceRefused = 3,  // the service answered, and said no
    kExitNoDevice = 4,        // no pedometer plugged in
    kExitServiceFailed = 5,   // the service unreachable or its answer unusable (5001, 5002, 5005)
    kExitDeviceUnusable = 6,  // a pedometer there, but not usable: no access, no answer, 5003
    kExitSeveralDevices = 7,  // more than one of a model plugged in
    kExitNoDriver = 8,        // the driver library cannot be loaded
};

struct Options {
    const TModelInfo* model = nullptr;  // none: whichever is plugged in
    bool json = false;
};

// What the commands' own options say; each command reads its part.
struct CommandOptions {
    std::string outFolder;  // backup --out
    std::string user;       // pair --user
    bool dryRun = false;    // upload --dry-run
    bool dismiss = false;   // messages --dismiss
};

struct Context {
    Options options;
    TSettings settings;
    TIniPlaces places;  // the files `settings` came from; writes go there too
    CommandOptions command;
    std::ostream& out;
    std::ostream& err;
    // The device object and the service client, set up as the window's session sets them up.
    TSession* session = nullptr;
};

struct Command {
    const char* name;
    const char* summary;
    void (*addOptions)(CLI::App& command, CommandOptions& options);  // null: it takes none
    int (*run)(Context&);
};

// A request podctl turns down as it stands (a folder that is not there, no password given):
// one line saying what to do instead, and exit 2.
class ERefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The driver library is missing or lacks its functions: exit 8.
class ENoDriver : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Text from the service or the device shown on a terminal: control characters other than line
// breaks and tabs could drive the terminal, so they are shown as "?".
std::string Printable(const std::string& text);

// Refuses, naming it as `what` ("the backup folder"), a path that is not an existing folder;
// `option` is the option that gave it.
void RequireFolder(const std::string& path, const std::string& what, const std::string& option);

// A device of a supported model that answered its discovery.
struct OpenedDevice {
    ORVDeviceClass* device = nullptr;  // the session's device object
    const TModelInfo* model = nullptr;
};

// The asked model, or the first supported one that is plugged in, as the session's device
// object; none when nothing answers. The model found is the settings' model for the run.
// Raises when the driver library cannot be used (its message box has told the user).
std::optional<OpenedDevice> FindDevice(Context& context);

// Ends a command that found no device, saying why: none plugged in (exit 4), several of a model
// (exit 7), or one there that the library could not take or whose nodes refuse this user
// (exit 6).
int NoDevice(Context& context);

// The device commands: status, reset-flags, backup.
const std::vector<Command>& DeviceCommands();
// The service commands: test-connection, check, pair, upload, messages.
const std::vector<Command>& ServiceCommands();

// The whole program, with its streams given so that tests can run it in-process.
int Run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace podctl
