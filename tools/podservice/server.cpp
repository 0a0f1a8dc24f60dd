#include "tools/podservice/server.h"

#include "tools/podservice/day_record.h"
#include "tools/podservice/results_page.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace podservice {

namespace {

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kSessionCookie = "podservice_session";
constexpr const char* kLoginCookie = "podservice_login";
constexpr std::int64_t kSessionSeconds = 12 * 3600;

std::string RandomToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Only a hash of a session id is stored, so the database alone opens no session.
std::string HashToken(const std::string& token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

bool SameToken(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Cookie(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(start, end - start);
        const auto first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 &&
            pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        start = end + 1;
    }
    return {};
}

std::string CookieHeader(const std::string& name, const std::string& value, bool expire = false) {
    return name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
           (expire ? "; Max-Age=0" : "");
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A form sent from another site is refused even before the tokens are looked at.
bool FromThisSite(const httplib::Request& req) {
    if (!req.has_header("Origin"))
        return true;
    return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

void SetPage(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                   "frame-ancestors 'none'");
    res.set_content(html, kHtmlType);
}

void Redirect(httplib::Response& res) {
    res.status = 303;
    res.set_header("Location", "/");
}

// Closes the connection of this request without an answer. cpp-httplib hands handlers no
// socket, so it is found by its two ports; linger 0 makes the close a reset.
bool ResetConnection(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool done = false;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;
        }
        auto port = [](const sockaddr_storage& a) -> int {
            if (a.ss_family == AF_INET)
                return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
            if (a.ss_family == AF_INET6) {
                return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
            }
            return -1;
        };
        if (port(local) != req.local_port || port(peer) != req.remote_port)
            continue;
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        done = shutdown(fd, SHUT_RDWR) == 0;
        break;
    }
    closedir(dir);
    return done;
}

// The system's reason for a failed listen, with what to do about it.
std::string ListenError(int error) {
    std::string text = std::strerror(error);
    if (error == EACCES)
        text += "; ports below 1024 need root: choose another port, or 0 for a free one";
    else if (error == EADDRINUSE)
        text += "; another program listens there: choose another port, or 0 for a free one";
    else if (error == EADDRNOTAVAIL)
        text += "; no network interface of this machine has that address";
    return text;
}

// cpp-httplib keeps the reason of a failed bind to itself, so the address is tried again with a
// socket of our own, set up as the server sets up its socket.
std::string WhyNotListening(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return std::string(gai_strerror(rc)) + "; give an address of this machine";
    std::string why;  // of the first address, the one a server takes when it can
    bool anyFree = false;
    for (const addrinfo* address = found; address && !anyFree; address = address->ai_next) {
        const int sock =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        bool listening = false;
        if (sock >= 0) {
            const int yes = 1;
            listening = setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                        bind(sock, address->ai_addr, address->ai_addrlen) == 0 &&
                        listen(sock, 1) == 0;
        }
        if (!listening && why.empty())
            why = ListenError(errno);
        if (sock >= 0)
            close(sock);
        anyFree = listening;
    }
    if (anyFree || why.empty())
        why = "the address was free when tried again; try once more";
    freeaddrinfo(found);
    return why;
}

}  // namespace

bool IsFaultKind(const std::string& kind) {
    for (const char* k : kFaultKinds) {
        if (kind == k)
            return true;
    }
    return false;
}

bool FaultKindTakesArgument(const std::string& kind) {
    return kind == "answer" || kind == "delay";
}

std::string CheckFaultArgument(const std::string& kind, const std::string& arg) {
    if (kind != "delay")
        return {};
    if (arg.empty() || arg.size() > 9 || arg.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(arg) > kMaxDelayMs) {
        return "delay takes milliseconds from 0 to " + std::to_string(kMaxDelayMs);
    }
    return {};
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    if (host.empty() || portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(portText);
    return port <= 65535;
}

struct PodServer::Impl {
    ServerOptions options;
    httplib::Server server;

    void Log(const std::string& line) const {
        if (options.log)
            options.log(line);
    }

    void Soap(const httplib::Request& req, httplib::Response& res) {
        std::string operation = "-";
        try {
            const SoapRequest request = SoapRequest::Parse(req.body);
            operation = request.Operation();
            if (!IsOperation(operation))
                throw MalformedRequest("unknown operation " + operation);
            Store store(options.databasePath);
            std::optional<Fault> fault = store.FaultFor(operation);
            if (!fault)
                fault = store.FaultFor("all");
            if (fault && fault->kind == "delay") {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(fault->arg)));
                fault.reset();
            }
            if (fault) {
                ApplyFault(*fault, request, req, res);
                Log(req.method + " " + req.path + " " + operation + " fault " + fault->kind);
                return;
            }
            const std::string result = Answer(store, request, options.config);
            res.status = 200;
            res.set_content(SoapReply(operation, request.OperationNamespace(), result), kXmlType);
            Log(req.method + " " + req.path + " " + operation + " 200");
        } catch (const MalformedRequest& e) {
            res.status = 500;
            res.set_content(SoapFault("Client", e.what()), kXmlType);
            Log(req.method + " " + req.path + " " + operation + " 500 " + e.what());
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(SoapFault("Server", "the service failed"), kXmlType);
            Log(req.method + " " + req.path + " " + operation + " 500 " + e.what());
        }
    }

    void ApplyFault(const Fault& fault, const SoapRequest& request, const httplib::Request& req,
                    httplib::Response& res) {
        const std::string& op = request.Operation();
        const std::string& ns = request.OperationNamespace();
        res.status = 200;
        if (fault.kind == "http500") {
            res.status = 500;
            res.set_content(SoapFault("Server", "injected fault"), kXmlType);
        } else if (fault.kind == "fault200") {
            res.set_content(SoapFault("Server", "injected fault"), kXmlType);
        } else if (fault.kind == "malformed") {
            res.set_content("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" +
                                std::string(kSoapEnvelopeNamespace) +
                                "\"><SOAP-ENV:Body><ns1:" + op + "Response><return>TRUE</ret",
                            kXmlType);
        } else if (fault.kind == "wrong-prefix") {
            res.set_content(SoapReply(op, ns, "TRUE", "soap"), kXmlType);
        } else if (fault.kind == "empty") {
            res.set_content("", kXmlType);
        } else if (fault.kind == "answer") {
            res.set_content(SoapReply(op, ns, fault.arg), kXmlType);
        } else if (fault.kind == "reset") {
            if (!ResetConnection(req)) {
                res.status = 500;
                res.set_content(SoapFault("Server", "the connection could not be reset"), kXmlType);
            }
        } else {
            throw std::runtime_error("unknown fault kind " + fault.kind);
        }
    }

    std::optional<Session> CurrentSession(Store& store, const httplib::Request& req) {
        const std::string token = Cookie(req, kSessionCookie);
        if (token.empty())
            return std::nullopt;
        return store.FindSession(HashToken(token), Now());
    }

    void ShowLogin(const httplib::Request& req, httplib::Response& res, int status,
                   const std::string& notice) {
        std::string token = Cookie(req, kLoginCookie);
        if (token.size() != 64) {
            token = RandomToken();
            res.set_header("Set-Cookie", CookieHeader(kLoginCookie, token));
        }
        SetPage(res, status, LoginPage(token, notice));
    }

    void Home(const httplib::Request& req, httplib::Response& res) {
        Store store(options.databasePath);
        const auto session = CurrentSession(store, req);
        const auto account = session ? store.AccountById(session->accountId) : std::nullopt;
        if (!account) {
            ShowLogin(req, res, 200, "");
            return;
        }
        std::vector<DeviceView> devices;
        for (const Device& device : store.DevicesOf(account->id)) {
            DeviceView view{device, {}};
            for (const StoredDay& day : store.DaysOf(device.serial)) {
                const auto record = DecodeBase64(day.data);
                view.days.push_back(
                    DayView{day, record ? SummariseDay(device.model, *record) : DaySummary{}});
            }
            devices.push_back(std::move(view));
        }
        SetPage(res, 200, ResultsPage(account->name, devices, session->csrf));
    }

    void Login(const httplib::Request& req, httplib::Response& res) {
        if (!FromThisSite(req) ||
            !SameToken(Cookie(req, kLoginCookie), req.get_param_value("csrf"))) {
            ShowLogin(req, res, 403, "The form has expired. Please log in again.");
            return;
        }
        Store store(options.databasePath);
        const auto account = store.FindAccount(req.get_param_value("username"));
        if (!account || !VerifyPassword(account->passwordHash, req.get_param_value("password"))) {
            Log("POST /login refused");
            ShowLogin(req, res, 401, "Wrong user name or password.");
            return;
        }
        const std::string token = RandomToken();
        store.CreateSession(HashToken(token), account->id, RandomToken(), Now() + kSessionSeconds);
        res.set_header("Set-Cookie", CookieHeader(kSessionCookie, token));
        Log("POST /login accepted");
        Redirect(res);
    }

    void Logout(const httplib::Request& req, httplib::Response& res) {
        Store store(options.databasePath);
        const auto session = CurrentSession(store, req);
        if (!FromThisSite(req) || !session ||
            !SameToken(session->csrf, req.get_param_value("csrf"))) {
            SetPage(res, 403, LoginPage("", "The form has expired."));
            return;
        }
        store.DeleteSession(HashToken(Cookie(req, kSessionCookie)));
        res.set_header("Set-Cookie", CookieHeader(kSessionCookie, "", true));
        Redirect(res);
    }

    // Store failures on the site's pages become a plain error page.
    template <class F>
    httplib::Server::Handler Page(F member) {
        return [this, member](const httplib::Request& req, httplib::Response& res) {
            try {
                (this->*member)(req, res);
            } catch (const std::exception& e) {
                Log(req.method + " " + req.path + " 500 " + e.what());
                SetPage(res, 500, "<!DOCTYPE html><p>The service failed.</p>");
            }
        };
    }
};

PodServer::PodServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    httplib::Server& s = impl_->server;
    // cpp-httplib's default adds SO_REUSEPORT, which would let a second service share a port
    // in use without a word.
    s.set_socket_options([](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_payload_max_length(kMaxRequestBytes);
    s.set_keep_alive_max_count(1);
    s.Get("/", impl_->Page(&Impl::Home));
    s.Get("/login", impl_->Page(&Impl::Home));
    s.Post("/login", impl_->Page(&Impl::Login));
    s.Post("/logout", impl_->Page(&Impl::Logout));
    s.Post(".*",
           [this](const httplib::Request& req, httplib::Response& res) { impl_->Soap(req, res); });
    // Whatever cpp-httplib refuses itself (an oversized or unreadable request) still gets an
    // answer a SOAP client can read.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (req.method == "POST") {
                impl_->Log(req.method + " " + req.path + " " + std::to_string(res.status));
                res.status = 500;
                res.set_content(SoapFault("Client", "the request was refused"), kXmlType);
            } else {
                SetPage(res, res.status, "<!DOCTYPE html><p>Not here.</p>");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
}

PodServer::~PodServer() = default;

int PodServer::Bind(const std::string& host, int port, std::string* why) {
    const int bound = port == 0 ? impl_->server.bind_to_any_port(host)
                                : (impl_->server.bind_to_port(host, port) ? port : -1);
    if (bound < 0 && why)
        *why = WhyNotListening(host, port);
    return bound;
}

bool PodServer::Listen() {
    return impl_->server.listen_after_bind();
}

void PodServer::Stop() {
    impl_->server.stop();
}

}  // namespace podservice
