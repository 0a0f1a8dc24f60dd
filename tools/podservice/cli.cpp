/*
 * Turns the podservice command line into one run of a subcommand: serving, or reading and changing
 * the database that a server uses. Run binds the options to local variables, lets validators turn
 * down bad values while parsing, then hands the values to one handler, which prints its result and
 * returns the exit status. Apart from Serve, the handlers reach the database through OpenExisting;
 * Serve makes it, binds the port and then blocks until a signal or an error ends the server.
 * Errors travel as exceptions: Run turns usage errors and a missing database into exit 2, and
 * RunCommandLine turns other standard exceptions into exit 1. The streams are parameters, so a
 * caller can run the whole program in-process.
 */
#include "tools/podservice/cli.h"

#include "platform/files.h"
#include "tools/cli/cli_style.h"
#include "tools/podservice/day_record.h"
#include "tools/podservice/operations.h"
#include "tools/podservice/server.h"
#include "tools/podservice/store.h"

#include <malloc.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace podservice {

namespace {

using pod_cli::UsageError;

// A loopback address, so that serve without options passes its own --public check.
constexpr const char* kDefaultListen = "127.0.0.1:8731";

constexpr const char* kFooter =
    "Every command but serve works on a database that serve has made; each opens it afresh, so\n"
    "faults, messages and settings take effect while serve runs.\n"
    "Exit status: 0 done, 1 it could not be carried out (an account that exists, a port in\n"
    "use, a database that cannot be opened), 2 a wrong command line or a database that does\n"
    "not exist; nothing was changed then.\n";

// The database of every command but serve, which alone makes one: a mistyped path would
// otherwise become a new empty service.
Store OpenExisting(const std::string& path) {
    // The exception is raised again with the same type, because Run maps that type to exit 2; only
    // the text changes, to name the command that makes the database. Any other failure to open
    // passes through and ends as exit 1.
    try {
        return Store(path, Store::Open::ExistingOnly);
    } catch (const MissingDatabase&) {
        throw MissingDatabase("the database " + path + " does not exist; 'podservice serve --db " +
                              path + "' creates it");
    }
}

// As in every validator here, an empty result accepts the value and any other text is the error
// shown.
CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? "wants a value" : std::string(); }, "",
        "not-empty");
}

// The host and port parsed here are thrown away; Serve parses the same text again with the same
// function, so the two cannot disagree about what is valid.
CLI::Validator ListenAddress() {
    return CLI::Validator(
        [](std::string& value) {
            std::string host;
            int port = 0;
            if (ParseListenAddress(value, host, port))
                return std::string();
            return "\"" + value + "\" is not HOST:PORT (or [V6]:PORT, port 0 to 65535)";
        },
        "", "listen-address");
}

CLI::Validator UserName() {
    return CLI::Validator(
        [](std::string& name) {
            // The cast matters where char is signed: the UTF-8 byte 0xC3 of an accented letter
            // would be negative, hence below 0x20, and the name would be refused as holding a
            // control character.
            const bool control = std::any_of(name.begin(), name.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return u < 0x20 || u == 0x7f;
            });
            if (name.empty() || name.size() > 100 || control)
                return std::string("a user name is 1 to 100 characters without control characters");
            return std::string();
        },
        "", "user-name");
}

// The message list format has no escape: a separator inside a field would change the records.
CLI::Validator MessageField() {
    // An empty field passes, and the emptiness test also keeps back() from being called on an
    // empty string. So "a#b" is accepted, while "a##b" and "a#" are refused.
    return CLI::Validator(
        [](std::string& field) {
            // A trailing "#" would join the separator after it into "###", which is cut one early.
            if (field.find("##") != std::string::npos || field.find("$$") != std::string::npos ||
                (!field.empty() && field.back() == '#')) {
                return std::string("a message field cannot hold \"##\" or \"$$\" or end in \"#\"");
            }
            return std::string();
        },
        "", "message-field");
}

CLI::Validator VersionText() {
    return CLI::Validator(
        [](std::string& value) {
            static const std::regex version(R"(\d{1,9}\.\d{1,9}\.\d{1,9}\.\d{1,9})");
            if (std::regex_match(value, version))
                return std::string();
            return "\"" + value + "\" is not A.B.C.D";
        },
        "", "version");
}

// Copies a table of names into the strings that OneOf takes; the parameter is generic so that the
// operation and fault kind tables can both be passed, whatever their array types.
std::vector<std::string> Names(const auto& table) {
    return std::vector<std::string>(table.begin(), table.end());
}

// "all" is added here for the parser, and FaultHelp writes its own line for it; a change to that
// word has to be made in both.
std::vector<std::string> FaultOperations() {
    std::vector<std::string> names = Names(kOperations);
    names.push_back("all");
    return names;
}

// Built from the same tables that the parser checks against, so a new operation or kind shows up
// in the help and among the accepted values together.
std::string FaultHelp() {
    std::string text = "Operations:\n";
    for (const char* operation : kOperations)
        text += std::string("  ") + operation + "\n";
    text += "  all (used where an operation has no fault of its own)\n\nFault kinds:\n";
    for (const char* kind : kFaultKinds)
        text += std::string("  ") + kind + (FaultKindTakesArgument(kind) ? " ARG" : "") + "\n";
    return text;
}

// Sets `error` only when it returns false. Mode 0644 lets other users' scripts read the file, and
// replacing it in one step means a script that polls for it never reads half a number.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    if (const std::error_code ec = platform::ReplaceFileAtomically(path, text, 0644)) {
        error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// The parser holds references to these fields, so the object has to outlive the parse; the initial
// values are what applies when an option is not given.
struct ServeOptions {
    std::string database;
    std::string listen = kDefaultListen;
    std::string portFile;
    std::string siteId = "1";
    bool isPublic = false;
    std::string publicName;
    int loginRate = kDefaultLoginRate;
};

// glibc gives each of the 64 workers an arena of its own and, once a large block has been
// freed, serves blocks up to that size from the arenas instead of mapping them: every worker
// then keeps the memory of the largest upload it handled. A few shared arenas and a fixed
// threshold hand the large blocks (bodies, parsed documents) back to the system when freed.
// Under AddressSanitizer the allocator is the sanitizer's, which takes none of glibc's settings.
void LimitMallocRetention(std::ostream& err) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    constexpr int kArenas = 4;
    constexpr int kMapFromBytes = 128 * 1024;
    // mallopt returns 1 on success. The chain stops at the first setting that fails, and that only
    // brings a warning, since the service works without them. With the threshold at 131072 bytes,
    // a larger block normally gets a mapping of its own, which is unmapped when freed.
    if (mallopt(M_ARENA_MAX, kArenas) != 1 || mallopt(M_MMAP_THRESHOLD, kMapFromBytes) != 1 ||
        mallopt(M_TRIM_THRESHOLD, kMapFromBytes) != 1) {
        err << "podservice: cannot set up the memory allocator; the service may hold more "
               "memory than it needs\n";
    }
#else
    static_cast<void>(err);
#endif
}

// Blocks for the life of the server. It returns 0 after an orderly stop and 1 when the port, the
// port file or the server fails; a refused address is raised as a usage error instead.
int Serve(const CLI::App& command, const ServeOptions& serve, std::ostream& out,
          std::ostream& err) {
    std::string host;
    int port = 0;
    ParseListenAddress(serve.listen, host, port);  // checked by its validator
    // Tested before the database is made, so a refused address leaves no new file behind, in
    // keeping with the footer's promise for exit 2.
    if (!IsLoopbackHost(host) && !serve.isPublic) {
        throw UsageError(command,
                         host + " is not a loopback address: add --public to serve other machines");
    }
    ServerOptions options;
    options.databasePath = serve.database;
    options.config.siteId = serve.siteId;
    options.publicName = serve.publicName;
    options.loginRate = serve.loginRate;
    // The server's threads log at the same time, and the lock keeps their lines whole. The mutex
    // is held by a shared pointer because std::function needs a copyable callable and a mutex
    // cannot be copied; all copies then share the one lock.
    auto logMutex = std::make_shared<std::mutex>();
    options.log = [logMutex, &err](const std::string& line) {
        std::lock_guard lock(*logMutex);
        err << "podservice: " << line << std::endl;
    };
    { Store create(options.databasePath); }  // made here, or a database that fails fails now
    // Done before the server exists, so the limits are in force when its workers start to
    // allocate.
    LimitMallocRetention(err);

    // The signals are taken by one thread that stops the server; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the signal mask of the thread that starts them, so this has to come before
    // the server and the stopper are created. A signal that arrives before the stopper waits is
    // not lost: it stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Otherwise a client that closes its connection during an answer could end the whole process;
    // ignored, the write just fails with an error.
    signal(SIGPIPE, SIG_IGN);

    PodServer server(options);
    std::string why;
    // The result is the port really taken, which differs from the request when that was 0; a
    // negative result means failure, with the reason in `why`.
    const int bound = server.Bind(host, port, &why);
    if (bound < 0) {
        err << "podservice: cannot listen on " << serve.listen << ": " << why << "\n";
        return 1;
    }
    const std::string url = "http://" +
                            (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                            std::to_string(bound);
    // Written only now because a port of 0 is settled by Bind. It also comes before the stopper
    // starts, so a failure can simply return: leaving with an unjoined thread would terminate the
    // program.
    if (!serve.portFile.empty()) {
        std::string error;
        if (!WriteFileAtomically(serve.portFile, std::to_string(bound) + "\n", error)) {
            err << "podservice: " << error << "\n";
            return 1;
        }
    }
    out << "podservice: listening on " << url << std::endl;
    // The server is captured by reference, which holds because the thread is joined before Serve
    // returns.
    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    // Blocks until the stopper calls Stop or the server fails.
    const bool served = server.Listen();
    // Without it, join would wait forever after a failure, as no signal would come. After an
    // orderly stop the stopper has already had its signal; this one is blocked in every thread and
    // merely stays pending, so it does not kill the process.
    kill(getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    stopper.join();
    if (!served) {
        err << "podservice: the server stopped with an error\n";
        return 1;
    }
    return 0;
}

std::string ReadPassword(std::istream& in, std::ostream& err) {
    // The echo calls act on descriptor 0, which belongs to std::cin alone. A caller that passes
    // another stream gets no prompt and no change to the terminal, even when the program was
    // started from one.
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        err << "Password: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(in, password);
    // The line break is printed because the Enter key was not echoed, and the next output would
    // otherwise continue on the prompt's line.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << "\n";
    }
    // getline removes only the "\n", so a line from a file with Windows line ends would leave "\r"
    // as part of the password. Input that is already at its end gives an empty password, which
    // AddUser refuses.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

int AddUser(const std::string& database, const std::string& name, std::istream& in,
            std::ostream& out, std::ostream& err) {
    // Opened before the password is read, so a wrong path is reported without asking for one
    // first.
    Store store = OpenExisting(database);
    const std::string password = ReadPassword(in, err);
    if (password.empty()) {
        err << "podservice: no password: give it as the first line of standard input\n";
        return 1;
    }
    // libsodium has to be initialised before its functions are used, here for the hash. Only the
    // hash goes to the store, and a false result means that the name is taken.
    InitialiseSodium();
    if (!store.AddAccount(name, HashPassword(password))) {
        err << "podservice: the account " << name
            << " exists already; an account is never replaced, choose another name\n";
        return 1;
    }
    out << "account " << name << " added\n";
    return 0;
}

// The fields go to the store unchecked, since the validators in Run have already kept the
// separators out of them.
int AddMessage(const std::string& database, const Message& m, std::ostream& out) {
    Store store = OpenExisting(database);
    const bool replaced = store.PutMessage(m);
    out << "message " << m.id << (replaced ? " replaced\n" : " added\n");
    return 0;
}

struct FaultRequest {
    std::string operation;
    std::string kind;
    std::string arg;
    // Owned by the parser. It tells an argument that was left out from one given as an empty text,
    // which `arg` alone cannot.
    CLI::Option* argOption = nullptr;
};

int SetFault(const std::string& database, const CLI::App& command, const FaultRequest& fault,
             std::ostream& out) {
    const bool hasArgument = static_cast<bool>(*fault.argOption);
    // The two differ either when an argument is missing or when one is too many, and the kind
    // tells which: "delay" alone ends in "delay needs an argument". This cannot be a validator,
    // because it depends on two values together.
    if (FaultKindTakesArgument(fault.kind) != hasArgument) {
        throw UsageError(command, FaultKindTakesArgument(fault.kind)
                                      ? fault.kind + " needs an argument"
                                      : fault.kind + " takes no argument");
    }
    // Still before the database is opened, so a bad argument changes nothing and exits with 2.
    if (const std::string problem = CheckFaultArgument(fault.kind, fault.arg); !problem.empty())
        throw UsageError(command, problem);
    Store store = OpenExisting(database);
    // "none" is accepted as a kind but not stored: it removes the entry of the named operation
    // only, so clearing "all" is a request of its own.
    if (fault.kind == "none") {
        store.ClearFault(fault.operation);
        out << fault.operation << ": no fault\n";
    } else {
        store.SetFault(Fault{fault.operation, fault.kind, fault.arg});
        out << fault.operation << ": " << fault.kind << (fault.arg.empty() ? "" : " " + fault.arg)
            << "\n";
    }
    return 0;
}

// Run picks the key from the setting's subcommand and has had the value checked there, so it is
// stored as the text that was typed.
int SetSetting(const std::string& database, const std::string& key, const std::string& value,
               std::ostream& out) {
    Store store = OpenExisting(database);
    store.SetSetting(key, value);
    out << key << " = " << value << "\n";
    return 0;
}

// Everything, or with `only` the one device, its account and its uploads.
int Show(const std::string& database, const std::string* only, std::ostream& out) {
    const bool filtered = only != nullptr;
    const std::string serial = filtered ? *only : std::string();
    Store store = OpenExisting(database);
    using nlohmann::json;
    json accounts = json::array(), devices = json::array(), uploads = json::array();
    // Devices carry only the id of their account; this map gives the name to print for it.
    std::map<std::int64_t, std::string> owners;
    for (const Account& a : store.Accounts())
        owners[a.id] = a.name;
    std::set<std::int64_t> shownOwners;
    std::map<std::string, std::string> models;
    for (const Device& d : store.Devices()) {
        // Filled before the filter skips a device, as the uploads below look up their model here
        // to be summarised.
        models[d.serial] = d.model;
        if (filtered && d.serial != serial)
            continue;
        shownOwners.insert(d.accountId);
        devices.push_back({{"serial", d.serial},
                           {"model", d.model},
                           {"account", owners[d.accountId]},
                           {"device_name", d.deviceName},
                           {"paired_at", d.pairedAt}});
    }
    // Has to follow the devices, whose loop collects the accounts to show. With a serial that no
    // device has, both lists come out empty and the command still succeeds.
    for (const Account& a : store.Accounts()) {
        if (filtered && !shownOwners.contains(a.id))
            continue;
        accounts.push_back({{"name", a.name}, {"created_at", a.createdAt}});  // never the hash
    }
    for (const StoredDay& d : filtered ? store.DaysOf(serial) : store.AllDays()) {
        json day = {{"serial", d.serial},         {"day", d.day},   {"from_date", d.fromDate},
                    {"to_date", d.toDate},        {"data", d.data}, {"pm_version", d.pmVersion},
                    {"uploaded_at", d.uploadedAt}};
        // Data that is not valid Base64 gets a default summary instead of ending the listing. A
        // serial without a device yields an empty model name here, not an error.
        const auto record = DecodeBase64(d.data);
        const DaySummary summary = record ? SummariseDay(models[d.serial], *record) : DaySummary{};
        // null marks a record that could not be read, so that it is not mistaken for a day of 0
        // steps; the stored data is printed in either case.
        day["steps"] = summary.readable ? json(summary.steps) : json(nullptr);
        uploads.push_back(std::move(day));
    }
    json result = {{"accounts", accounts}, {"devices", devices}, {"uploads", uploads}};
    // These sections describe the service as a whole, so they are left out when one device is
    // asked for, and their keys are then absent, not empty.
    if (!filtered) {
        json messages = json::array(), faults = json::array(), settings = json::object();
        for (const Message& m : store.Messages()) {
            messages.push_back({{"id", m.id},
                                {"text", m.text},
                                {"serial", m.serial},
                                {"model", m.model},
                                {"version", m.version},
                                {"date", m.dateSent},
                                {"remind", m.remind},
                                {"kind", m.kind}});
        }
        for (const Fault& f : store.Faults()) {
            faults.push_back({{"operation", f.operation}, {"kind", f.kind}, {"arg", f.arg}});
        }
        for (const auto& [key, value] : store.Settings())
            settings[key] = value;
        result["messages"] = messages;
        result["faults"] = faults;
        result["settings"] = settings;
    }
    // Replace keeps a record of invalid UTF-8 printable instead of failing the whole output.
    out << result.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}

// The options are bound by reference to the locals below, so parsing and running both have to
// happen within this function.
int Run(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app;
    pod_cli::SetUpTool(
        app, "podservice",
        "A substitute for the online service: the six SOAP operations over HTTP on\n"
        "loopback, SQLite storage, accounts, pairing, messages, fault injection and\n"
        "a results site at /.\n");
    // Exactly one subcommand, which is why the dispatch at the end can take show as the case that
    // remains.
    app.require_subcommand(1);

    // Shared by every subcommand but serve; one run parses only one of them, so they cannot
    // overwrite each other's value.
    std::string database;
    auto addDatabase = [&database](CLI::App& command, const char* what) {
        command.add_option("--db", database, what)
            ->type_name("FILE")
            ->required()
            ->check(NotEmpty());
    };

    ServeOptions serveOptions;
    CLI::App* serve = app.add_subcommand("serve", "serve until SIGINT or SIGTERM");
    serve->add_option("--db", serveOptions.database, "the database; made when missing (mode 0600)")
        ->type_name("FILE")
        ->required()
        ->check(NotEmpty());
    serve->add_option("--listen", serveOptions.listen, "where to listen; port 0 takes a free one")
        ->type_name("HOST:PORT")
        ->capture_default_str()
        ->check(ListenAddress());
    serve->add_option("--port-file", serveOptions.portFile, "receives the port, written whole")
        ->type_name("F");
    serve
        ->add_option("--site-id", serveOptions.siteId,
                     "the site that pairing and message requests must name")
        ->type_name("ID")
        ->capture_default_str();
    serve->add_flag("--public", serveOptions.isPublic,
                    "allow a host that is not a loopback address");
    serve
        ->add_option("--public-name", serveOptions.publicName,
                     "the host name requests may name besides 127.0.0.1, localhost and [::1]")
        ->type_name("NAME");
    serve
        ->add_option("--login-rate", serveOptions.loginRate,
                     "failed logins and pairings one address may make per minute")
        ->type_name("N")
        ->capture_default_str()
        ->check(pod_cli::WholeNumber(1, 1000000));

    std::string userName;
    CLI::App* addUser = app.add_subcommand(
        "add-user", "add an account; the password is the first line of standard input");
    addDatabase(*addUser, "the database");
    addUser->add_option("NAME", userName, "the account's name")
        ->type_name("")
        ->required()
        ->check(UserName());

    Message message;
    CLI::App* addMessage =
        app.add_subcommand("add-message", "add a service message, or replace the one of that id");
    addDatabase(*addMessage, "the database");
    // Both checks are needed, because MessageField lets an empty text through and an id may not be
    // empty.
    addMessage->add_option("--id", message.id, "the message's id")
        ->type_name("ID")
        ->required()
        ->check(NotEmpty())
        ->check(MessageField());
    addMessage->add_option("--text", message.text, "what it says")
        ->type_name("TEXT")
        ->required()
        ->check(MessageField());
    addMessage->add_option("--serial", message.serial, "only for this device")
        ->type_name("S")
        ->check(MessageField());
    addMessage->add_option("--model", message.model, "only for this model")
        ->type_name("M")
        ->check(MessageField());
    addMessage->add_option("--version", message.version, "the program version it is for")
        ->type_name("A.B.C.D")
        ->capture_default_str()
        ->check(VersionText());
    addMessage->add_option("--date", message.dateSent, "sent as given, in the client's date format")
        ->type_name("TEXT")
        ->check(MessageField());
    addMessage
        ->add_option("--remind", message.remind,
                     "0: shown once, 1: until \"Do not remind me again\"")
        ->type_name("0|1")
        ->capture_default_str()
        ->check(pod_cli::OneOf({"0", "1"}, "value"));
    addMessage->add_option("--kind", message.kind, "0: a message box, 1: a tray balloon")
        ->type_name("0|1")
        ->capture_default_str()
        ->check(pod_cli::OneOf({"0", "1"}, "value"));

    FaultRequest fault;
    CLI::App* faultCommand = app.add_subcommand(
        "fault", "set the fault of an operation, read at every request (none clears it)");
    addDatabase(*faultCommand, "the database");
    faultCommand->add_option("OPERATION", fault.operation, "an operation (listed below), or all")
        ->type_name("")
        ->required()
        ->check(pod_cli::OneOf(FaultOperations(), "operation"));
    faultCommand->add_option("KIND", fault.kind, "a fault kind (listed below)")
        ->type_name("")
        ->required()
        ->check(pod_cli::OneOf(Names(kFaultKinds), "fault kind"));
    // Not marked as required, since only some kinds take it; SetFault decides once the kind is
    // known.
    fault.argOption = faultCommand->add_option(
        "ARG", fault.arg,
        "answer: the result text; delay: milliseconds, at most " + std::to_string(kMaxDelayMs));
    fault.argOption->type_name("");
    faultCommand->footer(FaultHelp());

    std::string settingValue;
    CLI::App* set = app.add_subcommand("set", "change how serial numbers are given out");
    addDatabase(*set, "the database");
    set->require_subcommand(1);
    // The subcommand's name is also the key that is stored, so the constant serves both the
    // command line and the database.
    CLI::App* serialGeneration =
        set->add_subcommand(kSerialGenerationSetting, "off: serial generation answers \"0\"");
    // Lets the parent take options this subcommand does not know, so --db may stand after the
    // setting and its value as well as before them.
    serialGeneration->fallthrough();
    serialGeneration->add_option("VALUE", settingValue, "on or off")
        ->type_name("on|off")
        ->required()
        ->check(pod_cli::OneOf({"on", "off"}, "value"));
    CLI::App* nextSerial = set->add_subcommand(kNextSerialSetting, "the next number given out");
    nextSerial->fallthrough();
    nextSerial->add_option("N", settingValue, "at most nine digits")
        ->type_name("")
        ->required()
        ->check(pod_cli::WholeNumber(0, static_cast<std::uint64_t>(kLastSerial)));

    std::string serial;
    CLI::App* show = app.add_subcommand("show", "the database as JSON (never a password hash)");
    addDatabase(*show, "the database");
    CLI::Option* serialOption =
        show->add_option("--serial", serial, "only this device, its account and its uploads")
            ->type_name("S");

    app.footer(kFooter);

    // A value here means that the parser has settled the run, and it is the exit status; no
    // handler is called then.
    if (auto done = pod_cli::Parse(app, argc, argv, out, err))
        return *done;
    try {
        // A subcommand converts to true when it was given on the command line.
        if (*serve)
            return Serve(*serve, serveOptions, out, err);
        if (*addUser)
            return AddUser(database, userName, in, out, err);
        if (*addMessage)
            return AddMessage(database, message, out);
        if (*faultCommand)
            return SetFault(database, *faultCommand, fault, out);
        if (*set) {
            return SetSetting(database,
                              *serialGeneration ? kSerialGenerationSetting : kNextSerialSetting,
                              settingValue, out);
        }
        // The count, not the text, decides whether to filter: an explicitly empty --serial asks
        // for the device with that serial and does not fall back to showing everything.
        return Show(database, serialOption->count() > 0 ? &serial : nullptr, out);
    } catch (const UsageError& e) {
        // Catches the usage errors that Serve and SetFault raise after parsing, so they are
        // reported as such and not as the general failure of RunCommandLine.
        return pod_cli::ReportUsage(e, err);
    } catch (const MissingDatabase& e) {
        err << "podservice: " << e.what() << "\n";
        return pod_cli::kUsageExit;
    }
}

}  // namespace

// The outermost guard: a database that cannot be opened or made, for example, ends as one line on
// `err` and exit 1 instead of terminating the program.
int RunCommandLine(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        return Run(argc, argv, in, out, err);
    } catch (const std::exception& e) {
        err << "podservice: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace podservice
