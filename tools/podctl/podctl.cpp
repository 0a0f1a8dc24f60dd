#include "tools/podctl/podctl.h"

#include <charconv>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "device/orv_device.h"
#include "platform/executable.h"
#include "shell/logfile.h"
#include "workflow/error_dialog.h"

namespace podctl {

namespace {

// Every command podctl knows; the service commands join this list.
std::vector<Command> AllCommands() {
    std::vector<Command> commands = DeviceCommands();
    const std::vector<Command>& service = ServiceCommands();
    commands.insert(commands.end(), service.begin(), service.end());
    return commands;
}

// The names of the model table: "RM270|KT410".
std::string ModelNames(const char* separator) {
    std::string names;
    for (const TModelInfo& model : kModels)
        names += (names.empty() ? "" : separator) + std::string(model.Name);
    return names;
}

// One line of the help: the item, then its summary from column 26.
void PrintHelpLine(std::ostream& out, const std::string& item, const char* summary) {
    out << item << std::string(item.size() < 26 ? 26 - item.size() : 1, ' ') << summary << "\n";
}

void PrintHelp(std::ostream& out) {
    out << "usage: podctl [--model " << ModelNames("|") << "] [--json] COMMAND [ARGUMENTS]\n\n"
        << "Commands:\n";
    for (const Command& command : AllCommands()) {
        std::string line = std::string("  ") + command.name;
        if (*command.synopsis)
            line += std::string(" ") + command.synopsis;
        PrintHelpLine(out, line, command.summary);
    }
    out << "\nOptions:\n";
    PrintHelpLine(out, "  --model " + ModelNames("|"),
                  "the model to open; without it, whichever is plugged in");
    out << "  --json                  machine-readable output\n"
           "  --help                  this text\n"
           "\nExit codes:\n"
           "  0  done\n"
           "  2  a failure: \"error NNNN\" and the application's dialog text on standard error;\n"
           "     also a wrong command line, a missing driver library, or a pedometer this user\n"
           "     may not open (see the udev rules)\n"
           "  3  the service said no: the device is unknown (check, upload), the pairing or\n"
           "     the upload was refused, or the connection test did not answer TRUE\n"
           "  4  no pedometer found\n"
           "\nSettings come from PodManager.ini beside this program, then the per-user\n"
           "PodManager.ini; the log is podctl.log in the per-user folder. pair reads the\n"
           "password from the terminal without echo, or as one line from standard input.\n";
}

// The error number a failure's message is, if it is one.
std::optional<int> ErrorNumberOf(const std::string& message) {
    int number = 0;
    const char* end = message.data() + message.size();
    const auto [stop, error] = std::from_chars(message.data(), end, number);
    if (message.empty() || message.front() == '-' || error != std::errc{} || stop != end)
        return std::nullopt;
    return number;
}

// A failure the user is to see: numbers get the application's dialog text, and a device
// failure says what failed.
int ReportFailure(const std::exception& failure, std::ostream& err) {
    const std::string message = failure.what();
    const auto* device = dynamic_cast<const EDeviceError*>(&failure);
    const std::string cause = device != nullptr ? device->Cause() : "";
    WriteLog("podctl - failed: " + message + (cause.empty() ? "" : " (" + cause + ")"),
             TLogLevel::ERROR);
    if (const std::optional<int> number = ErrorNumberOf(message)) {
        err << "podctl: error " << message << "\n";
        if (const std::optional<workflow::TErrorDialog> dialog = workflow::ErrorDialogFor(*number))
            err << dialog->Text << "\n";
    } else {
        err << "podctl: " << message << "\n";
    }
    if (!cause.empty())
        err << "podctl: what failed: " << cause << "\n";
    return kExitFailure;
}

}  // namespace

std::optional<std::string> TakeOption(std::vector<std::string>& arguments,
                                      const std::string& name) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != name)
            continue;
        if (i + 1 >= arguments.size())
            throw UsageError{name + " wants a value"};
        std::string value = arguments[i + 1];
        arguments.erase(arguments.begin() + static_cast<long>(i),
                        arguments.begin() + static_cast<long>(i) + 2);
        return value;
    }
    return std::nullopt;
}

void RequireNoMoreArguments(const std::vector<std::string>& arguments) {
    if (!arguments.empty())
        throw UsageError{"unexpected argument " + arguments.front()};
}

int Run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    Options options;
    std::string commandName;
    std::vector<std::string> arguments;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (!commandName.empty()) {
                arguments.push_back(argument);
            } else if (argument == "--help" || argument == "-h") {
                PrintHelp(out);
                return kExitDone;
            } else if (argument == "--json") {
                options.json = true;
            } else if (argument == "--model") {
                if (i + 1 >= argc)
                    throw UsageError{"--model wants " + ModelNames(" or ")};
                options.model = ModelByName(argv[++i]);
                if (!options.model)
                    throw UsageError{"unknown model " + std::string(argv[i])};
            } else if (argument.rfind("--", 0) == 0) {
                throw UsageError{"unknown option " + argument};
            } else {
                commandName = argument;
            }
        }
        if (commandName.empty())
            throw UsageError{"no command given"};
    } catch (const UsageError& error) {
        err << "podctl: " << error.message << "\n\n";
        PrintHelp(err);
        return kExitFailure;
    }

    const std::vector<Command> commands = AllCommands();
    const Command* command = nullptr;
    for (const Command& candidate : commands) {
        if (commandName == candidate.name)
            command = &candidate;
    }
    if (command == nullptr) {
        err << "podctl: unknown command " << commandName << "\n\n";
        PrintHelp(err);
        return kExitFailure;
    }

    std::unique_ptr<TLogFile> log;
    try {
        // The same configuration files as the application: those of the PodManager installed
        // beside this program, and the per-user one.
        Context context{
            options,   TSettings{}, IniPlacesFor(platform::ExecutableFolder() + "PodManager"),
            arguments, out,         err};
        // The log first, so that it holds the warnings about the settings files too.
        log = std::make_unique<TLogFile>("podctl.log");
        LogFile = log.get();
        for (const std::string& warning : LoadConfiguration(context.places, context.settings)) {
            err << "podctl: warning: " << warning << "\n";
        }
        WriteLog("podctl " + commandName + " - Started - Ver: " + TLogFile::GetVersion(true),
                 TLogLevel::INFO);
        const int code = command->run(context);
        WriteLog("podctl " + commandName + " - exit code " + std::to_string(code), TLogLevel::INFO);
        LogFile = nullptr;
        return code;
    } catch (const UsageError& error) {
        LogFile = nullptr;
        err << "podctl: " << error.message << "\n\n";
        PrintHelp(err);
        return kExitFailure;
    } catch (const std::exception& error) {
        const int code = ReportFailure(error, err);
        LogFile = nullptr;
        return code;
    }
}

}  // namespace podctl
