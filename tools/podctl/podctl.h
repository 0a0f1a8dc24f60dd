#pragma once

// podctl: the command-line client on the application's own device and service code.
// Commands live in a table; each is a small function over a Context.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/models.h"
#include "device/orv_device.h"
#include "shell/configuration.h"

namespace podctl {

// Exit codes, as --help documents them.
enum ExitCode : int {
    kExitDone = 0,
    kExitFailure = 2,         // "error NNNN" and the dialog text on standard error
    kExitServiceRefused = 3,  // the service answered, and said no
    kExitNoDevice = 4,
};

struct Options {
    const TModelInfo* model = nullptr;  // none: whichever is plugged in
    bool json = false;
};

struct Context {
    Options options;
    TSettings settings;
    TIniPlaces places;                   // the files `settings` came from; writes go there too
    std::vector<std::string> arguments;  // what follows the command's name
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    const char* name;
    const char* synopsis;  // the arguments after the name, for --help
    const char* summary;
    int (*run)(Context&);
};

// A failure of the command line; podctl shows the message and the usage, and ends with 2.
struct UsageError {
    std::string message;
};

// Removes "NAME VALUE" from `arguments` and returns VALUE; none when absent.
std::optional<std::string> TakeOption(std::vector<std::string>& arguments, const std::string& name);
// Refuses anything a command did not take.
void RequireNoMoreArguments(const std::vector<std::string>& arguments);

// A device of a supported model that answered its discovery.
struct OpenedDevice {
    std::unique_ptr<ORVDeviceClass> device;
    const TModelInfo* model = nullptr;
};

// The asked model, or the first supported one that is plugged in; none when nothing answers.
// Raises when the driver library cannot be used (its message box has told the user).
std::optional<OpenedDevice> FindDevice(const Options& options);

// Ends a command that found no device: a permission problem named with its fix (exit 2), or
// none at all (exit 4).
int NoDevice(Context& context);

// The device commands: status, reset-flags, backup.
const std::vector<Command>& DeviceCommands();
// The service commands: test-connection, check, pair, upload, messages.
const std::vector<Command>& ServiceCommands();

// The whole program, with its streams given so that tests can run it in-process.
int Run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace podctl
