#include "tools/podservice/cli.h"

#include "platform/files.h"
#include "tools/podservice/day_record.h"
#include "tools/podservice/operations.h"
#include "tools/podservice/server.h"
#include "tools/podservice/store.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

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

constexpr const char* kUsage =
    "usage:\n"
    "  podservice serve --db FILE [--listen HOST:PORT] [--port-file F] [--site-id ID] [--public]\n"
    "  podservice add-user --db FILE NAME            (password read from standard input)\n"
    "  podservice add-message --db FILE --id ID --text TEXT [--serial S] [--model M]\n"
    "                         [--version A.B.C.D] [--date TEXT] [--remind 0|1] [--kind 0|1]\n"
    "  podservice fault --db FILE OPERATION|all KIND [ARG]\n"
    "  podservice set --db FILE serial-generation on|off | next-serial N\n"
    "  podservice show --db FILE [--serial S]\n";

constexpr const char* kDefaultListen = "127.0.0.1:8731";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options "--name value" (flags listed in `flags` take none) and the remaining words.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> words;

    Arguments(int argc, char** argv, int first, const std::vector<std::string>& valued,
              const std::vector<std::string>& flags) {
        for (int i = first; i < argc; ++i) {
            const std::string word = argv[i];
            if (word.rfind("--", 0) != 0 || word == "--") {
                words.push_back(word);
                continue;
            }
            const std::string name = word.substr(2);
            if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                options[name] = "1";
            } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
                if (i + 1 >= argc)
                    throw UsageError(word + " needs a value");
                if (!options.emplace(name, argv[++i]).second)
                    throw UsageError(word + " given twice");
            } else {
                throw UsageError("unknown option " + word);
            }
        }
    }
    std::string Get(const std::string& name, const std::string& fallback = {}) const {
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    bool Has(const std::string& name) const { return options.contains(name); }
    std::string Database() const {
        if (!Has("db") || Get("db").empty())
            throw UsageError("--db FILE is required");
        return Get("db");
    }
    void ExpectWords(std::size_t least, std::size_t most) const {
        if (words.size() < least || words.size() > most)
            throw UsageError("wrong number of arguments");
    }
};

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    if (const std::error_code ec = platform::ReplaceFileAtomically(path, text, 0644)) {
        error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}

int Serve(const Arguments& args, std::ostream& out, std::ostream& err) {
    args.ExpectWords(0, 0);
    std::string host;
    int port = 0;
    if (!ParseListenAddress(args.Get("listen", kDefaultListen), host, port)) {
        throw UsageError("--listen takes HOST:PORT");
    }
    if (!IsLoopbackHost(host) && !args.Has("public")) {
        throw UsageError(host + " is not a loopback address: add --public to serve other machines");
    }
    ServerOptions options;
    options.databasePath = args.Database();
    options.config.siteId = args.Get("site-id", "1");
    auto logMutex = std::make_shared<std::mutex>();
    options.log = [logMutex, &err](const std::string& line) {
        std::lock_guard lock(*logMutex);
        err << "podservice: " << line << std::endl;
    };
    { Store check(options.databasePath); }  // a database that cannot be opened fails now

    // The signals are taken by one thread that stops the server; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    PodServer server(options);
    const int bound = server.Bind(host, port);
    if (bound < 0) {
        err << "podservice: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    const std::string url = "http://" +
                            (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                            std::to_string(bound);
    if (args.Has("port-file")) {
        std::string error;
        if (!WriteFileAtomically(args.Get("port-file"), std::to_string(bound) + "\n", error)) {
            err << "podservice: " << error << "\n";
            return 1;
        }
    }
    out << "podservice: listening on " << url << std::endl;
    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    const bool served = server.Listen();
    kill(getpid(), SIGTERM);  // wakes the stopper when the server ended by itself
    stopper.join();
    if (!served) {
        err << "podservice: the server stopped with an error\n";
        return 1;
    }
    return 0;
}

std::string ReadPassword(std::istream& in, std::ostream& err) {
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
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << "\n";
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

bool HasControlCharacter(const std::string& text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

int AddUser(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& err) {
    args.ExpectWords(1, 1);
    const std::string& name = args.words[0];
    if (name.empty() || name.size() > 100 || HasControlCharacter(name)) {
        throw UsageError("the user name must be 1 to 100 characters without control characters");
    }
    const std::string database = args.Database();
    const std::string password = ReadPassword(in, err);
    if (password.empty()) {
        err << "podservice: no password on standard input\n";
        return 1;
    }
    InitialiseSodium();
    Store store(database);
    if (!store.AddAccount(name, HashPassword(password))) {
        err << "podservice: the account " << name << " exists already\n";
        return 1;
    }
    out << "account " << name << " added\n";
    return 0;
}

int AddMessage(const Arguments& args, std::ostream& out) {
    args.ExpectWords(0, 0);
    Message m;
    m.id = args.Get("id");
    m.text = args.Get("text");
    m.serial = args.Get("serial");
    m.model = args.Get("model");
    m.version = args.Get("version", m.version);
    m.dateSent = args.Get("date");
    m.remind = args.Get("remind", m.remind);
    m.kind = args.Get("kind", m.kind);
    if (!args.Has("id") || m.id.empty() || !args.Has("text")) {
        throw UsageError("--id and --text are required");
    }
    // The list format has no escape: a separator inside a field would change the records.
    for (const std::string* field : {&m.id, &m.text, &m.serial, &m.model, &m.dateSent}) {
        // A trailing "#" would join the separator after it into "###", which is cut one early.
        if (field->find("##") != std::string::npos || field->find("$$") != std::string::npos ||
            (!field->empty() && field->back() == '#')) {
            throw UsageError("a message field cannot hold \"##\" or \"$$\" or end in \"#\"");
        }
    }
    static const std::regex version(R"(\d{1,9}\.\d{1,9}\.\d{1,9}\.\d{1,9})");
    if (!std::regex_match(m.version, version))
        throw UsageError("--version takes A.B.C.D");
    if ((m.remind != "0" && m.remind != "1") || (m.kind != "0" && m.kind != "1")) {
        throw UsageError("--remind and --kind take 0 or 1");
    }
    Store store(args.Database());
    const bool replaced = store.PutMessage(m);
    out << "message " << m.id << (replaced ? " replaced\n" : " added\n");
    return 0;
}

int SetFault(const Arguments& args, std::ostream& out) {
    args.ExpectWords(2, 3);
    const std::string& operation = args.words[0];
    const std::string& kind = args.words[1];
    if (!IsOperation(operation) && operation != "all")
        throw UsageError("unknown operation " + operation);
    if (!IsFaultKind(kind))
        throw UsageError("unknown fault kind " + kind);
    if (FaultKindTakesArgument(kind) != (args.words.size() == 3)) {
        throw UsageError(FaultKindTakesArgument(kind) ? kind + " needs an argument"
                                                      : kind + " takes no argument");
    }
    const std::string arg = args.words.size() == 3 ? args.words[2] : "";
    if (const std::string problem = CheckFaultArgument(kind, arg); !problem.empty()) {
        throw UsageError(problem);
    }
    Store store(args.Database());
    if (kind == "none") {
        store.ClearFault(operation);
        out << operation << ": no fault\n";
    } else {
        store.SetFault(Fault{operation, kind, arg});
        out << operation << ": " << kind << (arg.empty() ? "" : " " + arg) << "\n";
    }
    return 0;
}

int SetSetting(const Arguments& args, std::ostream& out) {
    args.ExpectWords(2, 2);
    const std::string& key = args.words[0];
    const std::string& value = args.words[1];
    if (key == kSerialGenerationSetting) {
        if (value != "on" && value != "off")
            throw UsageError("serial-generation takes on or off");
    } else if (key == kNextSerialSetting) {
        if (value.empty() || value.size() > 9 ||
            value.find_first_not_of("0123456789") != std::string::npos) {
            throw UsageError("next-serial takes a number of at most nine digits");
        }
    } else {
        throw UsageError("unknown setting " + key);
    }
    Store store(args.Database());
    store.SetSetting(key, value);
    out << key << " = " << value << "\n";
    return 0;
}

int Show(const Arguments& args, std::ostream& out) {
    args.ExpectWords(0, 0);
    const bool filtered = args.Has("serial");
    const std::string serial = args.Get("serial");
    Store store(args.Database());
    using nlohmann::json;
    json accounts = json::array(), devices = json::array(), uploads = json::array();
    std::map<std::int64_t, std::string> owners;
    for (const Account& a : store.Accounts())
        owners[a.id] = a.name;
    std::set<std::int64_t> shownOwners;
    std::map<std::string, std::string> models;
    for (const Device& d : store.Devices()) {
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
    for (const Account& a : store.Accounts()) {
        if (filtered && !shownOwners.contains(a.id))
            continue;
        accounts.push_back({{"name", a.name}, {"created_at", a.createdAt}});  // never the hash
    }
    for (const StoredDay& d : filtered ? store.DaysOf(serial) : store.AllDays()) {
        json day = {{"serial", d.serial},         {"day", d.day},   {"from_date", d.fromDate},
                    {"to_date", d.toDate},        {"data", d.data}, {"pm_version", d.pmVersion},
                    {"uploaded_at", d.uploadedAt}};
        const auto record = DecodeBase64(d.data);
        const DaySummary summary = record ? SummariseDay(models[d.serial], *record) : DaySummary{};
        day["steps"] = summary.readable ? json(summary.steps) : json(nullptr);
        uploads.push_back(std::move(day));
    }
    json result = {{"accounts", accounts}, {"devices", devices}, {"uploads", uploads}};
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

}  // namespace

int RunCommandLine(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        if (argc < 2)
            throw UsageError("no command");
        const std::string command = argv[1];
        if (command == "--help" || command == "help") {
            out << kUsage;
            return 0;
        }
        if (command == "serve") {
            return Serve(
                Arguments(argc, argv, 2, {"db", "listen", "port-file", "site-id"}, {"public"}), out,
                err);
        }
        if (command == "add-user")
            return AddUser(Arguments(argc, argv, 2, {"db"}, {}), in, out, err);
        if (command == "add-message") {
            return AddMessage(Arguments(argc, argv, 2,
                                        {"db", "id", "text", "serial", "model", "version", "date",
                                         "remind", "kind"},
                                        {}),
                              out);
        }
        if (command == "fault")
            return SetFault(Arguments(argc, argv, 2, {"db"}, {}), out);
        if (command == "set")
            return SetSetting(Arguments(argc, argv, 2, {"db"}, {}), out);
        if (command == "show")
            return Show(Arguments(argc, argv, 2, {"db", "serial"}, {}), out);
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        err << "podservice: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "podservice: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace podservice
