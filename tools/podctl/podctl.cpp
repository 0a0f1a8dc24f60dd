#include "tools/podctl/podctl.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "core/logfile.h"
#include "core/pod_failure.h"
#include "device/orv_device.h"
#include "platform/executable.h"
#include "session/error_dialog.h"
#include "session/upload_core.h"
#include "tools/cli/cli_style.h"

namespace podctl {

namespace {

namespace fs = std::filesystem;

// Every command podctl knows; the service commands join this list.
std::vector<Command> AllCommands() {
    std::vector<Command> commands = DeviceCommands();
    const std::vector<Command>& service = ServiceCommands();
    commands.insert(commands.end(), service.begin(), service.end());
    return commands;
}

std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const TModelInfo& model : kModels)
        names.emplace_back(model.Name);
    return names;
}

// "RM270|KT410"
std::string ModelChoices() {
    std::string choices;
    for (const std::string& name : ModelNames())
        choices += (choices.empty() ? "" : "|") + name;
    return choices;
}

std::string Footer() {
    return "Settings come from the installation's file beside the PodManager installed with\n"
           "this program,\n"
           "  " +
           platform::ExecutableFolder() +
           "PodManager.ini\n"
           "then from PodManager.ini in the per-user folder, $XDG_DATA_HOME/Pod Manager (by\n"
           "default ~/.local/share/Pod Manager), which also holds the log, podctl.log.\n"
           "--config-dir DIR puts the per-user PodManager.ini and podctl.log in DIR instead.\n"
           "pair reads the password from the terminal without echo, or as one line from\n"
           "standard input.\n"
           "\n"
           "Exit codes:\n"
           "  0  done\n"
           "  1  another failure: a file that cannot be written, a terminal whose echo cannot\n"
           "     be switched off\n"
           "  2  a wrong command line, or a request refused as it stands: a folder that does\n"
           "     not exist, no password given\n"
           "  3  the service said no: the device is unknown (check, upload), the pairing or\n"
           "     the upload was refused, or the connection test did not answer TRUE\n"
           "  4  no pedometer found\n"
           "  5  the service cannot be reached or gave no usable answer (error 5001, 5002 or\n"
           "     5005; error 5004 when it happened during an upload)\n"
           "  6  a pedometer is plugged in but cannot be used: this user may not open it (see\n"
           "     the udev rules), another program holds it, or it does not answer (error\n"
           "     5003, or 5004 during an upload)\n"
           "  7  more than one pedometer of a model is plugged in\n"
           "  8  the driver library cannot be loaded\n"
           "Standard error says what is wrong: with an error number, \"error NNNN\" and the\n"
           "application's text for it, then what failed.\n";
}

static_assert(kExitUsage == pod_cli::kUsageExit, "a wrong command line ends as in every tool");

// The error number a failure shows as, if it shows one: not for the failures that carry a text
// of their own, nor for those without a number.
std::optional<int> ErrorNumberOf(const std::exception& failure) {
    const auto* numbered = dynamic_cast<const EPodFailure*>(&failure);
    if (numbered == nullptr || numbered->HasText())
        return std::nullopt;
    return numbered->Number();
}

// What happened behind a failure's number: the URL and the transport's reason of a service
// failure, the command and the library's answer of a device failure, the upload's cause.
std::string CauseOf(const std::exception& failure) {
    const auto* numbered = dynamic_cast<const EPodFailure*>(&failure);
    return numbered != nullptr ? numbered->Cause() : std::string();
}

std::string LogFilePath(const TLogFile& log) {
    const std::string& folder = log.Path();
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + log.FileName();
}

// The exit code of a failure, by what failed: the service, the device, or neither, as its
// error number says. An upload's failure is told by the failure behind it.
int ExitCodeOf(const std::exception& failure) {
    if (dynamic_cast<const ENoDriver*>(&failure))
        return kExitNoDriver;
    const auto* numbered = dynamic_cast<const EPodFailure*>(&failure);
    if (numbered == nullptr)
        return kExitFailure;
    switch (static_cast<TErrorNumber>(numbered->Number())) {
        case TErrorNumber::Network:
        case TErrorNumber::BadReply:
        case TErrorNumber::NoSerialIssued:
            return kExitServiceFailed;
        case TErrorNumber::DeviceCommand:
            return kExitDeviceUnusable;
        case TErrorNumber::Upload:
            if (const auto* upload = dynamic_cast<const workflow::EUploadError*>(&failure);
                upload != nullptr && upload->Reason()) {
                try {
                    std::rethrow_exception(upload->Reason());
                } catch (const std::exception& reason) {
                    return ExitCodeOf(reason);
                } catch (...) {
                    // Not one of ours: told as any other failure, below.
                }
            }
            break;
    }
    return kExitFailure;
}

// A failure the user is to see: numbers get the application's dialog text, then what happened
// and where the log has the rest.
int ReportFailure(const std::exception& failure, const TLogFile& log, std::ostream& err) {
    const std::string message = failure.what();
    const std::string cause = CauseOf(failure);
    WriteLog("podctl - failed: " + message + (cause.empty() ? "" : " (" + cause + ")"),
             TLogLevel::ERROR);
    const std::optional<int> number = ErrorNumberOf(failure);
    if (number) {
        err << "podctl: error " << message << "\n";
        if (const std::optional<workflow::TErrorDialog> dialog = workflow::ErrorDialogFor(*number))
            err << dialog->Text << "\n";
    } else {
        err << "podctl: " << Printable(message) << "\n";
    }
    if (!cause.empty())
        err << "podctl: what failed: " << Printable(cause) << "\n";
    // Only a log that exists is worth pointing at: its lines go to standard error otherwise.
    std::error_code error;
    if ((number || !cause.empty()) && fs::exists(LogFilePath(log), error))
        err << "podctl: details in " << LogFilePath(log) << "\n";
    return ExitCodeOf(failure);
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        shown += (byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F ? '?' : c;
    }
    return shown;
}

void RequireFolder(const std::string& path, const std::string& what, const std::string& option) {
    if (path.empty())
        throw ERefused(option + " wants a folder");
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        throw ERefused(what + " " + path + " does not exist; create it, or give another " + option);
    if (error)
        throw ERefused("cannot look at " + what + " " + path + ": " + error.message());
    if (status.type() != fs::file_type::directory)
        throw ERefused(what + " " + path + " is not a folder; give a folder to " + option);
}

int Run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app;
    pod_cli::SetUpTool(app, "podctl",
                       "The pedometer and the service from the command line, on the application's\n"
                       "own device and service code: status, backup, check, pair, upload.\n");
    app.require_subcommand(1);
    std::string modelName;
    app.add_option("--model", modelName, "the model to open; without it, whichever is plugged in")
        ->type_name(ModelChoices())
        ->check(pod_cli::OneOf(ModelNames(), "model"));
    Options options;
    app.add_flag("--json", options.json, "machine-readable output");
    std::string configFolder;
    CLI::Option* configOption =
        app.add_option("--config-dir", configFolder,
                       "the per-user PodManager.ini and podctl.log are in DIR (which must exist)")
            ->type_name("DIR");

    CommandOptions commandOptions;
    const std::vector<Command> commands = AllCommands();
    std::vector<CLI::App*> subcommands;
    for (const Command& command : commands) {
        CLI::App* subcommand = app.add_subcommand(command.name, command.summary);
        if (command.addOptions != nullptr)
            command.addOptions(*subcommand, commandOptions);
        subcommands.push_back(subcommand);
    }
    app.footer(Footer());

    if (const std::optional<int> done = pod_cli::Parse(app, argc, argv, out, err))
        return *done;
    options.model = ModelByName(modelName);  // checked by its validator; none when not given
    const Command* command = nullptr;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (subcommands[i]->parsed())
            command = &commands[i];
    }
    if (command == nullptr)  // require_subcommand(1) makes the parse fail first
        throw std::logic_error("podctl: no command selected");

    try {
        if (configOption->count() > 0)
            RequireFolder(configFolder, "the settings folder", "--config-dir");
    } catch (const ERefused& refusal) {
        err << "podctl: " << refusal.what() << "\n";
        return kExitUsage;
    }

    // The same configuration files as the application: those of the PodManager installed
    // beside this program, and the per-user one (or the one in --config-dir).
    Context context{options,
                    TSettings{},
                    IniPlacesFor(platform::ExecutableFolder() + "PodManager", configFolder),
                    commandOptions,
                    out,
                    err};
    TNoFrontEnd noFrontEnd;
    TSession session(context.settings, context.places, noFrontEnd);
    context.session = &session;
    // The log first, so that it holds the warnings about the settings files too.
    TLogFile log("podctl.log", configFolder);
    LogFile = &log;
    try {
        for (const std::string& warning : LoadConfiguration(context.places, context.settings))
            err << "podctl: warning: " << warning << "\n";
        WriteLog(std::string("podctl ") + command->name +
                     " - Started - Ver: " + TLogFile::GetVersion(true),
                 TLogLevel::INFO);
        const int code = command->run(context);
        WriteLog(std::string("podctl ") + command->name + " - exit code " + std::to_string(code),
                 TLogLevel::INFO);
        LogFile = nullptr;
        return code;
    } catch (const ERefused& refusal) {
        WriteLog(std::string("podctl ") + command->name + " - refused: " + refusal.what(),
                 TLogLevel::WARN);
        LogFile = nullptr;
        err << "podctl: " << refusal.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        const int code = ReportFailure(error, log, err);
        LogFile = nullptr;
        return code;
    }
}

}  // namespace podctl
