// The service commands of podctl: test-connection, check, pair, upload, messages. They run the
// application's own service operations and upload core; only the boxes and balloons become
// lines on the terminal.

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/message_box_form.h"
#include "platform/shell_services.h"
#include "service/service_client.h"
#include "session/credentials.h"
#include "session/show_messages.h"
#include "session/upload_core.h"
#include "tools/cli/cli_style.h"
#include "tools/podctl/podctl.h"

namespace podctl {

namespace {

using nlohmann::json;

// The serial as people read it, safe on a terminal.
std::string SerialText(const std::string& serial) {
    return Printable(serial);
}

// The asked model, or the first one plugged in, set up as the application's plug-in does: the
// model of the device found overrides the configured one for this run.
ORVDeviceClass* OpenDevice(Context& context) {
    const std::optional<OpenedDevice> opened = FindDevice(context);
    return opened ? opened->device : nullptr;
}

// The session's service client, for the device the session has set up (none before).
TServiceClient& Service(Context& context) {
    return context.session->ServiceClient;
}

int TestConnection(Context& context) {
    TServiceClient& service = Service(context);
    const bool ok = service.ConnectionTest();
    // The texts of the application's boxes for the two outcomes.
    const std::string shown =
        appstrings::Text(ok ? appstrings::SMsgConnectionTestOk : appstrings::SMsgConnectionProblem);
    if (context.options.json) {
        context.out
            << json{{"url", context.settings.WSDLURL}, {"ok", ok}, {"message", shown}}.dump()
            << "\n";
    } else {
        context.out << shown << "\n";
    }
    return ok ? kExitDone : kExitServiceRefused;
}

// Reports whether the service knows the device; a KT410 factory serial is renewed first.
int Check(Context& context) {
    ORVDeviceClass* device = OpenDevice(context);
    if (!device)
        return NoDevice(context);
    TServiceClient& service = Service(context);
    const std::string before = device->SerialNumberText();
    const bool known = service.CheckSerialNumber();
    const std::string serial = device->SerialNumberText();
    const bool renewed = serial != before;
    if (context.options.json) {
        context.out << json{{"model", context.settings.DeviceModelName},
                            {"serial", SerialText(serial)},
                            {"renewed", renewed},
                            {"known", known}}
                           .dump()
                    << "\n";
    } else {
        if (renewed)
            context.out << "serial renewed: " << SerialText(before) << " -> " << SerialText(serial)
                        << "\n";
        context.out << "model: " << context.settings.DeviceModelName << "\n"
                    << "serial: " << SerialText(serial) << "\n"
                    << (known ? "known: yes\n"
                              : "known: no (pair it with: podctl pair --user NAME)\n");
    }
    return known ? kExitDone : kExitServiceRefused;
}

// One line from standard input; from a terminal without echo. The password never comes from
// the command line, where other users' process listings would show it.
std::string ReadPassword(std::ostream& err) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    bool echoOff = false;
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!echoOff)
            throw std::runtime_error(
                "cannot switch the terminal's echo off to read the password; give it as one "
                "line on standard input instead");
        err << "Password: " << std::flush;
    }
    std::string password;
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    if (echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << "\n";
    }
    if (!read)
        throw ERefused(
            "no password on standard input: type it at the prompt, or give it as one "
            "line on standard input");
    return password;
}

// Pairs the device with the account, after the check the application makes at plug-in: a known
// device is left as it is, a KT410 factory serial is renewed before it is paired.
int Pair(Context& context) {
    const std::string user = workflow::TrimmedCredential(context.command.user);
    ORVDeviceClass* device = OpenDevice(context);
    if (!device)
        return NoDevice(context);
    TServiceClient& service = Service(context);
    if (service.CheckSerialNumber()) {
        context.out << "paired already: " << SerialText(device->SerialNumberText()) << "\n";
        return kExitDone;
    }
    const std::string password = workflow::TrimmedCredential(ReadPassword(context.err));
    const bool paired = service.PairDevice(user, password);
    const std::string serial = SerialText(device->SerialNumberText());
    if (context.options.json) {
        context.out << json{{"serial", serial}, {"paired", paired}}.dump() << "\n";
    } else if (paired) {
        context.out << "paired: " << serial << " with " << Printable(user) << "\n";
    }
    if (!paired) {
        // The application's text names the user name twice and the password never: say plainly
        // what a refusal can mean.
        context.err << appstrings::Text(appstrings::SMsgPairingError) << "\n"
                    << "podctl: the service refused the account or its password (it does not "
                       "tell which)\n";
        WriteLog("podctl pair - the service refused the pairing", TLogLevel::WARN);
        return kExitServiceRefused;
    }
    return kExitDone;
}

int Upload(Context& context) {
    const bool dryRun = context.command.dryRun;
    ORVDeviceClass* device = OpenDevice(context);
    if (!device)
        return NoDevice(context);
    TServiceClient& service = Service(context);
    // The upload button exists only for a device the service knows: check as the plug-in does.
    // A dry run sends nothing, so it needs no service.
    if (!dryRun && !service.CheckSerialNumber()) {
        context.err << "podctl: the service does not know this device; pair it first with: "
                       "podctl pair --user NAME\n";
        return kExitServiceRefused;
    }

    const auto progress = [&](const workflow::TUploadProgress& step) {
        using TStage = workflow::TUploadProgress::TStage;
        if (step.Stage == TStage::ReadingDay && !step.Skipped)
            context.err << "reading day " << step.DayIndex << "\n";
        if (step.Stage == TStage::Sending)
            context.err << "sending\n";
    };
    // A failure is an EUploadError, whose cause the failure report shows.
    const workflow::TUploadRequest request{context.settings.DeviceModelName, context.places,
                                           &context.settings.ShowDateWarning, dryRun};
    const workflow::TUploadResult result =
        workflow::UploadDays(*device, service, request, platform::CurrentClock(), progress);

    const TModelInfo* model = ModelByNumber(context.settings.DeviceUsed);
    const bool flagsKept = model != nullptr && model->KeepsUploadFlags;
    if (context.options.json) {
        json days = json::array();
        for (const workflow::TUploadDay& day : result.Days)
            days.push_back({{"day_index", day.DayIndex},
                            {"from_date", day.FromDate},
                            {"to_date", day.ToDate},
                            {"data_length", day.DataLength}});
        context.out << json{{"model", context.settings.DeviceModelName},
                            {"dry_run", dryRun},
                            {"days", days},
                            {"accepted", result.Accepted},
                            {"flagged", flagsKept ? json(result.Flagged) : json::array()}}
                           .dump()
                    << "\n";
    } else {
        for (const workflow::TUploadDay& day : result.Days)
            context.out << "day " << day.DayIndex << ": " << day.FromDate.substr(0, 10) << "\n";
        if (dryRun) {
            context.out << "dry run: " << result.Days.size() << " days read, nothing sent\n";
        } else if (result.Accepted) {
            context.out << "uploaded: " << result.Days.size() << " days accepted\n"
                        << (flagsKept ? "flags set: " + std::to_string(result.Flagged.size()) +
                                            " days marked as uploaded\n"
                                      : "the " + context.settings.DeviceModelName +
                                            " keeps no upload flags\n");
        } else {
            context.out << "not accepted: the service did not take the days; no flag was set\n";
        }
    }
    if (!dryRun && !result.Accepted) {
        WriteLog("podctl upload - the service did not accept the days", TLogLevel::WARN);
        return kExitServiceRefused;
    }
    return kExitDone;
}

// The message boxes and balloons of the application, as lines on standard output. Nobody can
// tick "Do not remind me again" here, unless --dismiss says so for every box shown.
class PrintedMessages final : public TMessageBoxForms, public platform::ShellServices {
  public:
    PrintedMessages(std::ostream& out, bool dismiss)
        : out_(out),
          dismiss_(dismiss),
          previousForms_(InstallMessageBoxForms(this)),
          previousShell_(platform::InstallShellServices(this)) {}
    ~PrintedMessages() override {
        InstallMessageBoxForms(previousForms_);
        platform::InstallShellServices(previousShell_);
    }
    PrintedMessages(const PrintedMessages&) = delete;
    PrintedMessages& operator=(const PrintedMessages&) = delete;

    bool ShowModal(const std::string& Title, const std::string& MessageText) override {
        out_ << "[" << Printable(Title) << "]\n" << Printable(MessageText) << "\n\n";
        ++shown;
        return dismiss_;
    }
    void ShowBalloon(const std::string& title, const std::string& text) override {
        out_ << "[" << Printable(title) << "]\n" << Printable(text) << "\n";
        ++shown;
    }
    // Nothing of a message is opened from the command line.
    void OpenUrl(const std::string&) override {}
    void OpenFolder(const std::string&) override {}

    int shown = 0;

  private:
    std::ostream& out_;
    bool dismiss_;
    TMessageBoxForms* previousForms_;
    platform::ShellServices* previousShell_;
};

int Messages(Context& context) {
    const bool dismiss = context.command.dismiss;
    ORVDeviceClass* device = OpenDevice(context);
    if (!device)
        return NoDevice(context);
    TServiceClient& service = Service(context);
    // The application fetches the messages after the check, whose user agent they carry.
    static_cast<void>(service.CheckSerialNumber());
    PrintedMessages printed(context.out, dismiss);
    workflow::ShowVorbixMessages(service, context.places);
    if (printed.shown == 0)
        context.out << "no messages due\n";
    return kExitDone;
}

}  // namespace

const std::vector<Command>& ServiceCommands() {
    static const std::vector<Command> commands = {
        {"test-connection", "ask the service for its connection test answer", nullptr,
         TestConnection},
        {"check", "known to the service or not (a KT410 factory serial is renewed)", nullptr,
         Check},
        {"pair", "pair the device with an account; password from the terminal",
         [](CLI::App& command, CommandOptions& options) {
             command.add_option("--user", options.user, "the account's user name")
                 ->type_name("NAME")
                 ->required();
             command.footer(
                 "The password is read from the terminal without echo, or as one line from\n"
                 "standard input; never from the command line, where other users could see it.\n"
                 "A device the service knows already is left as it is.\n");
         },
         Pair},
        {"upload", "send today and every day not yet uploaded; flags after TRUE",
         [](CLI::App& command, CommandOptions& options) {
             command.add_flag("--dry-run", options.dryRun,
                              "read and list the days, but send nothing and flag nothing");
         },
         Upload},
        {"messages", "print the service's due messages",
         [](CLI::App& command, CommandOptions& options) {
             command.add_flag("--dismiss", options.dismiss,
                              "answer \"Do not remind me again\" for every message shown");
         },
         Messages},
    };
    return commands;
}

}  // namespace podctl
