/*
 * Builds SOAP requests and upload items for the podservice tests, reads the result out of a reply,
 * and runs the service either on a thread of the test program or as a child process. Accounts for
 * the in-process service are written straight into its database file through a separate Store.
 * Child processes write their output to files that are read back later, and one that serves
 * announces its port through a file the test waits for.
 */
#include "tests/tools/podservice_test_support.h"

#include "sim/pedometer.h"
#include "tools/podservice/day_record.h"
#include "tools/podservice/operations.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace podservice_testing {

// Names and values are inserted as they are, so the caller escapes plain text and can also pass
// markup such as Item returns.
std::string Envelope(const std::string& operation,
                     const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::vector<std::string> lines = {
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ws1=\"http://127.0.0.1/ws/\">",
        "<soapenv:Header/>", "<soapenv:Body>"};
    if (parameters.empty()) {
        lines.push_back("<ws1:" + operation + "/>");
    } else {
        lines.push_back("<ws1:" + operation + ">");
        for (const auto& [name, value] : parameters) {
            lines.push_back("<" + name + ">" + value + "</" + name + ">");
        }
        lines.push_back("</ws1:" + operation + ">");
    }
    lines.push_back("</soapenv:Body>");
    lines.push_back("</soapenv:Envelope>");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Tells a missing result from an empty one: nullopt for a reply that does not parse, has no result
// element or holds more than plain text in it, an empty string for an empty element. Prefixes are
// compared literally, as pugixml does not resolve namespaces.
std::optional<std::string> ResultText(const std::string& reply) {
    pugi::xml_document doc;
    if (!doc.load_buffer(reply.data(), reply.size()))
        return std::nullopt;
    pugi::xml_node envelope = doc.child("SOAP-ENV:Envelope");
    pugi::xml_node body = envelope.child("SOAP-ENV:Body");
    pugi::xml_node ret = body.first_child().first_child();
    if (!ret || ret.type() != pugi::node_element)
        return std::nullopt;
    if (!ret.first_child())
        return std::string();
    if (ret.first_child() != ret.last_child() || ret.first_child().type() != pugi::node_pcdata) {
        return std::nullopt;
    }
    return std::string(ret.first_child().value());
}

std::string Item(const std::string& day, const std::string& data) {
    return "<item>\r\n<fromDate>" + day + " 00:00:00</fromDate>\r\n<toDate>" + day +
           " 23:59:59</toDate>\r\n<data>" + data + "</data>\r\n</item>\r\n";
}

std::string Rm270Data(std::uint32_t seed, int dayIndex) {
    const auto record = sim::Rm270Record(seed, dayIndex);
    return podservice::EncodeBase64(record);
}

std::string Kt410Data(std::uint32_t seed, int slot) {
    const auto record = sim::Kt410Record(seed, slot);
    return podservice::EncodeBase64(record);
}

InProcessService::InProcessService(std::string siteId)
    : database_(home_.Root() + "/service.sqlite") {
    podservice::InitialiseSodium();
    podservice::ServerOptions options;
    options.databasePath = database_;
    options.config.siteId = std::move(siteId);
    { podservice::Store create(database_); }
    server_ = std::make_unique<podservice::PodServer>(options);
    // Port 0 lets the system pick a free one. Binding happens before the thread starts, so the
    // port is known by then, and a failed bind throws while there is no thread to join.
    port_ = server_->Bind("127.0.0.1", 0);
    if (port_ <= 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_->Listen(); });
}

InProcessService::~InProcessService() {
    // Stop has to come first: join waits for Listen to return.
    server_->Stop();
    thread_.join();
}

void InProcessService::AddAccount(const std::string& name, const std::string& password) const {
    podservice::Store store(database_);
    if (!store.AddAccount(name, podservice::HashPassword(password))) {
        throw std::runtime_error("account exists");
    }
}

Reply InProcessService::Post(const std::string& path, const std::string& body,
                             const std::string& contentType) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    const auto result = client.Post(path.c_str(), body, contentType.c_str());
    Reply reply;
    if (!result)
        return reply;
    reply.answered = true;
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
    return reply;
}

namespace {

std::string ProgramPath() {
    return PODSERVICE_PATH;
}

std::string Slurp(const std::string& path) {
    return testing_support::ReadFile(path);
}

int Spawn(const std::vector<std::string>& args, int in, const std::string& outPath,
          const std::string& errPath) {
    std::vector<char*> argv;
    std::string program = ProgramPath();
    argv.push_back(program.data());
    // argv points into program and copy, which must stay alive until execv. All of it is built
    // before fork, because the child of a threaded program may call only async-signal-safe
    // functions.
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The descriptor dup2 makes is not close-on-exec, so it outlives execv while the pipe's
        // own ends close. A negative in leaves the parent's input in place.
        if (in >= 0)
            dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int WaitFor(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A signal is reported as shells do it: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult RunPodservice(const std::vector<std::string>& args, const std::string& input) {
    testing_support::TempHome scratch;
    int pipeEnds[2];
    // Close-on-exec, so the child holds no write end and sees the end of its input.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const std::string out = scratch.Root() + "/out", err = scratch.Root() + "/err";
    const int pid = Spawn(args, pipeEnds[0], out, err);
    // With the parent's read end closed, writing to a child that has ended fails instead of
    // filling the pipe, and ignoring SIGPIPE keeps that failure from ending the test program.
    close(pipeEnds[0]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(pipeEnds[1], input.data(), input.size()) < 0) {
        // The program may end before reading; its exit code tells the test.
    }
    close(pipeEnds[1]);
    ProcessResult result;
    result.exitCode = WaitFor(pid);
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
}

ServingProcess::ServingProcess(const std::string& database, const std::string& folder)
    : folder_(folder) {
    const std::string portFile = folder + "/port";
    pid_ = Spawn({"serve", "--db", database, "--listen", "127.0.0.1:0", "--port-file", portFile},
                 -1, folder + "/serve.out", folder + "/serve.err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = Slurp(portFile);
        // The newline marks a complete number; without it 80 could be read while 8080 is still
        // being written.
        if (!text.empty() && text.back() == '\n') {
            port_ = std::stoi(text);
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has already reaped the child, so forgetting the pid keeps Stop from
            // signalling another process that may have taken the number over.
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The destructor does not run when a constructor throws, so a child still running must be
    // ended here.
    Stop();
    throw std::runtime_error("podservice serve did not start: " + ErrorOutput());
}

ServingProcess::~ServingProcess() {
    Stop();
}

// Gives the exit code once; after that, or for a child already reaped, it returns -1, so the
// destructor can call it again after a test has.
int ServingProcess::Stop() {
    if (pid_ < 0)
        return -1;
    kill(pid_, SIGTERM);
    const int code = WaitFor(pid_);
    pid_ = -1;
    return code;
}

std::string ServingProcess::ErrorOutput() const {
    return Slurp(folder_ + "/serve.err");
}

}  // namespace podservice_testing
