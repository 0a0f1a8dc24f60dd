/*
 * Serves SOAP uploads and a small HTML results site from one cpp-httplib server. Each request
 * first passes a Host check, then goes either to the site's pages, which work with cookies, form
 * tokens and stored sessions, or to the SOAP handler, which parses the body, applies a configured
 * fault if there is one, and answers. Worker threads share a pool of database connections, a
 * limiter of failed attempts and a memory budget that is reserved before a body is read. Bind has
 * to succeed before Listen, which blocks while serving; Stop is meant to be called from another
 * thread.
 */
#include "tools/podservice/server.h"

#include "tools/podservice/day_record.h"
#include "tools/podservice/memory_budget.h"
#include "tools/podservice/results_page.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace podservice {

namespace {

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kSessionCookie = "podservice_session";
constexpr const char* kLoginCookie = "podservice_login";
// Twelve hours, 43200 seconds, added to the wall clock at login to give the stored expiry; the
// cookie itself carries no lifetime.
constexpr std::int64_t kSessionSeconds = 12 * 3600;

// 32 random bytes written as 64 hex digits; the extra array element is for the terminating zero
// that sodium_bin2hex writes. ShowLogin recognises a usable login cookie by that length of 64, so
// the two must change together.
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
    // No key is used, so the same token gives the same hash after a restart and stored sessions
    // can still be found.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// Two empty strings do not match: a missing cookie and a missing form field both arrive here as
// empty and must not pass as equal. The sizes are compared first because sodium_memcmp reads the
// same number of bytes from both, in a time that does not depend on where they differ.
bool SameToken(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Value of the first cookie with exactly this name, or empty when there is none. For "a=1;
// podservice_login=xyz" the second pair loses its leading space, matches the name up to the '=',
// and yields "xyz".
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
        // The strict size comparison makes the index on the next line valid, and the '=' test
        // keeps a longer name that merely starts with this one from matching.
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 &&
            pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        start = end + 1;
    }
    return {};
}

// HttpOnly keeps scripts from reading the cookie and SameSite=Strict keeps browsers from sending
// it with requests that other sites start. With expire, Max-Age=0 makes the browser drop it at
// once; name and path must be those it was set with.
std::string CookieHeader(const std::string& name, const std::string& value, bool expire = false) {
    return name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
           (expire ? "; Max-Age=0" : "");
}

// Seconds since the Unix epoch. Session expiries are stored in the database and compared after a
// restart, which a steady clock could not support, as its starting point is arbitrary.
std::int64_t WallClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A form sent from another site is refused even before the tokens are looked at.
bool FromThisSite(const httplib::Request& req) {
    // A client that sends no Origin passes here and is left to the token comparison in Login and
    // Logout.
    if (!req.has_header("Origin"))
        return true;
    return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

// Sends a page that is not to be cached, since it may show an account's data or a form token. The
// policy blocks scripts and outside assets and allows inline styles, so a page that starts to need
// anything else must have the policy widened here.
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
    // 303 makes the browser fetch the target with GET after a POST, so reloading the resulting
    // page does not send the form again.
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
        // The entries "." and ".." turn into 0 and are skipped together with the standard streams;
        // the descriptor of the directory being read is skipped too.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir))
            continue;
        // Declared inside the loop because both calls overwrite the lengths, which must hold the
        // full buffer size again for the next descriptor.
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        // Fails for descriptors that are not sockets and for the listening socket, which has no
        // peer; those are passed over.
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
        // The descriptor is shut down but not closed, because it still belongs to cpp-httplib,
        // which closes it later. Closing it here would let another thread receive the same number
        // and then lose its file to that second close.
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
    // getaddrinfo reports through its own codes, which gai_strerror explains, and not through
    // errno in general.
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
        // errno has to be read before the close below, which may overwrite it. Later failures do
        // not replace the first reason.
        if (!listening && why.empty())
            why = ListenError(errno);
        if (sock >= 0)
            close(sock);
        anyFree = listening;
    }
    // Reached when some address could be listened on this time, so whatever blocked the server has
    // gone; an earlier address's reason would mislead.
    if (anyFree || why.empty())
        why = "the address was free when tried again; try once more";
    freeaddrinfo(found);
    return why;
}

// Connections wait in the kernel's queue while the workers are busy; cpp-httplib's own
// backlog of 5 drops connections under a burst of uploads.
constexpr int kListenBacklog = 1024;
// Workers, each with its own database connection; a few silent connections leave most free.
constexpr std::size_t kWorkers = 64;
// Bounds how long a client that stops reading its answer can keep a worker waiting in a write.
constexpr time_t kWriteSeconds = 5;

// A body a little over the limit is still read to its end and dropped, so that the client,
// still sending, gets the refusal instead of a reset; past this the connection is cut.
constexpr std::size_t kDrainBytes = 8 * kMaxRequestBytes;

// What handling requests may hold at once, over all workers, beside the password hashes: a
// request reserves its share before it reads its body. An upload of 1 MiB holds its body, the
// parsed document and the rows it stores, a few times the body; the tray application's
// uploads of 15 days are a few kilobytes. Uploads store one at a time, so a few large ones
// in hand keep the writes busy.
constexpr std::size_t kRequestBudget = 12 * 1024 * 1024;
// With a body of 1 MiB the share is 64 KiB + 4 MiB, or 4259840 bytes, so the budget of 12582912
// has room for two such requests and not a third. A body of 10 KiB takes 106496 bytes, so over a
// hundred of those fit.
constexpr std::size_t kHeldPerBodyByte = 4;
constexpr std::size_t kHeldPerRequest = 64 * 1024;

// The most a request's body can make the handler hold: a body sent with a length keeps that
// length; one in chunks or compressed may grow to the limit.
std::size_t HeldFor(const httplib::Request& req) {
    // Starts from the worst case; only a plain, well-formed length lowers it.
    std::size_t body = kMaxRequestBytes;
    if (req.has_header("Content-Length") && !req.has_header("Content-Encoding")) {
        const std::string length = req.get_header_value("Content-Length");
        // Twelve digits at most keep std::stoull from overflowing and throwing. A length that
        // fails the test keeps the worst case here, and ReadBody then refuses the request.
        if (!length.empty() && length.size() <= 12 &&
            length.find_first_not_of("0123456789") == std::string::npos) {
            // A length above the limit reserves no more than the limit, since ReadBody drops the
            // bytes beyond it.
            body = std::min<std::size_t>(std::stoull(length), kMaxRequestBytes);
        }
    }
    return kHeldPerRequest + kHeldPerBodyByte * body;
}

// The body, at most kMaxRequestBytes of it whatever the framing; false when it is longer or
// cannot be read.
bool ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
              std::string& body) {
    if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        // A declared length that is malformed or beyond kDrainBytes is refused before any of the
        // body is read.
        if (length.empty() || length.size() > 12 ||
            length.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(length) > kDrainBytes) {
            return false;
        }
    }
    // For a compressed body the length describes the bytes on the wire and not the text that comes
    // out, so no space is reserved from it.
    if (req.has_header("Content-Length") && !req.has_header("Content-Encoding"))
        body.reserve(std::min<std::size_t>(std::stoull(req.get_header_value("Content-Length")),
                                           kMaxRequestBytes));  // no slack from doubling
    std::size_t received = 0;
    const bool read = reader([&](const char* data, std::size_t size) {
        received += size;
        // Once the total passes the limit this chunk and the later ones are dropped, because the
        // count only grows. A chunked body of 3 MiB is thus read to its end, holds at most 1 MiB
        // in memory, and is reported as too long.
        if (received <= kMaxRequestBytes)
            body.append(data, size);
        // Returning false makes cpp-httplib stop reading, which bounds a body that declares no
        // length.
        return received <= kDrainBytes;
    });
    return read && received <= kMaxRequestBytes;
}

// Value of a hex digit in either case, or -1, which FormDecode uses to tell an escape from a stray
// percent sign.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one name or value: "a%2Bb+c" becomes "a+b c". A '%' without two hex digits after it is
// kept as it stands, so "100%" comes through unchanged.
std::string FormDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            // Steps over the two digits; the loop's own increment passes the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fields of an application/x-www-form-urlencoded body; the first of a repeated name.
std::map<std::string, std::string> FormFields(std::string_view body) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        // With no '&' left, find returns npos and the minimum becomes the rest of the body.
        const std::size_t end = std::min(body.find('&'), body.size());
        const std::string_view pair = body.substr(0, end);
        const std::size_t eq = pair.find('=');
        // The text is split before it is decoded, so an encoded '&' or '=' inside a password stays
        // part of its value. A name without '=' gets an empty value, and emplace leaves an earlier
        // field of the same name untouched.
        fields.emplace(FormDecode(pair.substr(0, eq)), eq == std::string_view::npos
                                                           ? std::string()
                                                           : FormDecode(pair.substr(eq + 1)));
        // The last pair has no '&' behind it, so the step is capped to avoid removing more than is
        // left.
        body.remove_prefix(std::min(end + 1, body.size()));
    }
    return fields;
}

// A missing field reads as empty, the same as one sent empty; callers that must refuse a missing
// token rely on SameToken rejecting empty strings.
std::string Field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// Length of the UTF-8 sequence at text[i] when it is a valid one and no control character;
// 0 otherwise.
std::size_t PrintableUtf8(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t point = 0;
    // The lead byte gives the length and the top bits of the code point. 0xc0 and 0xc1 could only
    // start overlong forms and 0xf5 upwards would exceed 0x10ffff, so they are left out. For e2 82
    // ac the lead leaves 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        point = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        point = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check of its
    // own.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0u) != 0x80u)
            return 0;
        point = (point << 6) | (byte(i + k) & 0x3fu);
    }
    // A sequence longer than the code point needs, such as e0 80 80 for zero, is rejected so that
    // a character has one spelling. Two-byte forms need no test here, as their lead bytes start at
    // 0xc2.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xd800 && point <= 0xdfff;
    const bool c1 = point >= 0x80 && point <= 0x9f;  // terminals take some for escapes
    if (overlong || surrogate || c1 || point > 0x10ffff)
        return 0;
    return length;
}

}  // namespace

// Keeps printable ASCII and valid printable UTF-8 and writes every other byte as \x and two hex
// digits, so a newline in a request path becomes \x0a and cannot start a log line of its own.
std::string EscapeForLog(std::string_view text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped as well, otherwise text that literally contains \x0a would look
        // the same in the log as an escaped newline.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = c >= 0x80 ? PrintableUtf8(text, i) : 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
            // Just one byte is consumed, so a valid sequence right after a broken one is still
            // recognised.
            ++i;
        }
    }
    return out;
}

// Host part of a Host header in lower case, without port or brackets: "LocalHost:8080" gives
// "localhost" and "[::1]:80" gives "::1". Empty means malformed, and KnownHost refuses that.
std::string HostOfHeader(const std::string& value) {
    std::string host;
    std::string rest;
    if (!value.empty() && value[0] == '[') {
        const auto close = value.find(']');
        if (close == std::string::npos)
            return {};
        host = value.substr(1, close - 1);
        rest = value.substr(close + 1);
    } else {
        // An IPv6 address without brackets is split at its first colon, and the remainder then
        // fails the port check below.
        const auto colon = value.find(':');
        host = value.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : value.substr(colon);
    }
    // Six characters are the colon and up to five digits. A colon with nothing behind it is
    // accepted.
    if (!rest.empty() && (rest[0] != ':' || rest.size() > 6 ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos)) {
        return {};
    }
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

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

// Returns the complaint, or empty when the argument is acceptable; kinds other than "delay" take
// any text. A delay that passes here is one that Soap can convert with std::stol.
std::string CheckFaultArgument(const std::string& kind, const std::string& arg) {
    if (kind != "delay")
        return {};
    // The tests run from left to right: nine digits at most fit any long, so std::stol is reached
    // only with text it can convert.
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
        // A second colon without brackets means a bare IPv6 address, where the port could not be
        // told from the last group.
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    if (host.empty() || portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // Five digits at most always fit an int, so the range can be tested after the conversion:
    // 99999 converts and is then refused.
    port = std::stoi(portText);
    return port <= 65535;
}

namespace {

// Database connections, one for each worker that has needed one: opened once, so a request
// pays for no open, no schema check and no WAL set-up.
class StorePool {
  public:
    explicit StorePool(std::string path) : path_(std::move(path)) {}

    // Holds one connection for the length of a scope and gives it back on destruction, also when
    // an exception leaves the scope. It cannot be copied, and the pool must outlive it.
    class Lease {
      public:
        Lease(StorePool& pool, std::unique_ptr<Store> store)
            : pool_(pool), store_(std::move(store)) {}
        ~Lease() { pool_.Give(std::move(store_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Store& operator*() const { return *store_; }
        Store* operator->() const { return store_.get(); }

      private:
        StorePool& pool_;
        std::unique_ptr<Store> store_;
    };

    // Hands out an idle connection, or opens one when there is none. The returned Lease is built
    // in place, which C++17 guarantees, so the deleted copy constructor is no obstacle.
    Lease Take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Store> store = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(store));
            }
        }
        // Opened outside the lock, so that a slow open does not hold up workers taking or
        // returning other connections.
        auto store = std::make_unique<Store>(path_);
        // Each connection gets the same mutex, which is what makes writes take turns across the
        // whole pool.
        store->SerialiseWritesWith(writeLock_);
        return Lease(*this, std::move(store));
    }

  private:
    void Give(std::unique_ptr<Store> store) {
        // A connection left inside a transaction by a failure is not handed out again.
        if (!store || store->InTransaction())
            return;
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(store));
    }

    std::string path_;
    std::mutex mutex_;
    // Declared before idle_ so that it is destroyed after the connections that were given it.
    std::mutex writeLock_;
    std::vector<std::unique_ptr<Store>> idle_;
};

// Failed logins and pairings per address over the last minute.
class FailureLimiter {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A failure exactly one minute old no longer counts.
    static constexpr std::chrono::minutes kWindow{1};

    explicit FailureLimiter(int limit) : limit_(static_cast<std::size_t>(limit)) {}

    // Asks without recording anything: callers report the outcome through Failed. The check and
    // the report take the lock separately, so attempts running side by side can all be allowed
    // before the first of them is counted.
    bool Allowed(const std::string& address, TimePoint now) {
        std::lock_guard lock(mutex_);
        auto it = failures_.find(address);
        if (it == failures_.end())
            return true;
        Forget(it->second, now);
        return it->second.size() < limit_;
    }

    void Failed(const std::string& address, TimePoint now) {
        std::lock_guard lock(mutex_);
        // Addresses that failed long ago are dropped, so the table cannot grow without end.
        if (failures_.size() > 4096) {
            for (auto it = failures_.begin(); it != failures_.end();) {
                Forget(it->second, now);
                it = it->second.empty() ? failures_.erase(it) : std::next(it);
            }
        }
        auto& times = failures_[address];
        Forget(times, now);
        // Times beyond the limit are not stored, which bounds each list and keeps refused attempts
        // from extending the wait. With a limit of 5 and failures at seconds 0, 10, 20, 30 and 40,
        // the address is allowed again at second 60, when the first one leaves the window.
        if (times.size() < limit_)
            times.push_back(now);
    }

  private:
    // Times are appended in order, so the expired ones are at the front and the loop can stop at
    // the first recent one.
    static void Forget(std::deque<TimePoint>& times, TimePoint now) {
        while (!times.empty() && now - times.front() >= kWindow)
            times.pop_front();
    }

    std::size_t limit_;
    std::mutex mutex_;
    std::map<std::string, std::deque<TimePoint>> failures_;
};

// Soap compares the operation with this name to decide which calls go through the failure limiter.
constexpr const char* kPairOperation = "device_vXPairDevice";

}  // namespace

// State shared by the worker threads and by the threads that call Listen and Stop. The member
// order matters: options comes first because the pool and the limiter are initialised from it.
struct PodServer::Impl {
    explicit Impl(ServerOptions o)
        : options(std::move(o)), stores(options.databasePath), limiter(options.loginRate) {}

    ServerOptions options;
    StorePool stores;
    FailureLimiter limiter;
    MemoryBudget requests{kRequestBudget};
    httplib::Server server;
    // Set by the socket options callback while binding and used by Bind to raise the backlog;
    // cpp-httplib owns the descriptor.
    int listeningSocket = -1;
    // Guards stopRequested and listenEntered, so that Listen and Stop agree on which came first.
    // listenReturned is atomic instead, because Stop polls it without the lock.
    std::mutex stateMutex;
    bool stopRequested = false;
    bool listenEntered = false;
    std::atomic<bool> listenReturned{false};

    // Escapes the whole line here, so callers can put paths, headers and exception texts into it
    // as they are. Without a log function the line is dropped.
    void Log(const std::string& line) const {
        if (options.log)
            options.log(EscapeForLog(line));
    }

    std::chrono::steady_clock::time_point LimiterNow() const {
        // A clock given in the options replaces the steady clock, which lets a caller move the
        // limiter's window without waiting.
        return options.clock ? options.clock() : std::chrono::steady_clock::now();
    }

    // Loopback names always, and the public name when one is set: a page of another name
    // (a rebound DNS name in a browser) gets nothing.
    bool KnownHost(const httplib::Request& req) const {
        if (!req.has_header("Host"))
            return false;
        const std::string host = HostOfHeader(req.get_header_value("Host"));
        if (host.empty())
            return false;
        if (IsLoopbackHost(host))
            return true;
        // HostOfHeader has already lowered the request's host, so the configured name is lowered
        // too for a comparison that ignores case.
        std::string name = options.publicName;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return !name.empty() && host == name;
    }

    // The POST paths that serve browsers; a POST anywhere else counts as SOAP and gets its refusal
    // as a fault instead of a page.
    static bool IsSitePath(const std::string& path) {
        return path == "/login" || path == "/logout";
    }

    // Answers one SOAP call: read, parse, apply a configured fault, then the real answer.
    // Exceptions end here as faults, so this handler needs no wrapper such as Page.
    void Soap(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
        // Stands in the log for the operation until the body has been parsed.
        std::string operation = "-";
        // Declared outside the try block so that the share is held until the reply, or the fault,
        // has been put together.
        const auto held = requests.Reserve(HeldFor(req));
        try {
            std::string body;
            if (!ReadBody(req, reader, body))
                throw MalformedRequest("the request is larger than 1 MiB or cannot be read");
            const SoapRequest request = SoapRequest::Parse(std::move(body));
            operation = request.Operation();
            // Checked before a connection is taken, so a call with an unknown name never reaches
            // the database.
            if (!IsOperation(operation))
                throw MalformedRequest("unknown operation " + operation);
            // Taken after the body has arrived, so a slow sender does not hold a connection while
            // it sends.
            StorePool::Lease store = stores.Take();
            // A fault set for this operation wins over one set for "all".
            std::optional<Fault> fault = store->FaultFor(operation);
            if (!fault)
                fault = store->FaultFor("all");
            if (fault && fault->kind == "delay") {
                // A delay only postpones: the fault is cleared afterwards and the call gets its
                // real answer. During the sleep the worker, its connection and its share of the
                // budget stay in use.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(fault->arg)));
                fault.reset();
            }
            if (fault) {
                ApplyFault(*fault, request, req, res);
                Log(req.method + " " + req.path + " " + operation + " fault " + fault->kind);
                return;
            }
            std::string result;
            const bool pairing = operation == kPairOperation;
            // An address over the limit gets the ordinary reply "FALSE" with status 200, without
            // Answer being called and without the attempt being counted.
            if (pairing && !limiter.Allowed(req.remote_addr, LimiterNow())) {
                result = "FALSE";
                Log(req.method + " " + req.path + " " + operation + " refused: too many failures");
            } else {
                result = Answer(*store, request, options.config);
                // Anything other than exactly "TRUE" counts against the address.
                if (pairing && result != "TRUE")
                    limiter.Failed(req.remote_addr, LimiterNow());
            }
            res.status = 200;
            res.set_content(SoapReply(operation, request.OperationNamespace(), result), kXmlType);
            Log(req.method + " " + req.path + " " + operation + " 200");
        } catch (const MalformedRequest& e) {
            res.status = 500;
            // The body may not have been read to its end, and its remainder must not be taken for
            // a next request.
            res.set_header("Connection", "close");
            res.set_content(SoapFault("Client", e.what()), kXmlType);
            Log(req.method + " " + req.path + " " + operation + " 500 " + e.what());
        } catch (const std::exception& e) {
            res.status = 500;
            // The client gets a fixed text; the actual reason goes to the log only.
            res.set_content(SoapFault("Server", "the service failed"), kXmlType);
            Log(req.method + " " + req.path + " " + operation + " 500 " + e.what());
        }
    }

    // Builds the broken or altered reply for each fault kind except "delay", which Soap deals with
    // itself. The status is 200 unless a branch changes it.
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
            // Stops in the middle of a closing tag, so the text is not well-formed XML although
            // the status is 200.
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
            // After a successful reset there is nobody left to answer, so the reply is filled in
            // only when the connection could not be found or shut down.
            if (!ResetConnection(req)) {
                res.status = 500;
                res.set_content(SoapFault("Server", "the connection could not be reset"), kXmlType);
            }
        } else {
            // Caught in Soap, which logs the kind and sends the general server fault.
            throw std::runtime_error("unknown fault kind " + fault.kind);
        }
    }

    std::optional<Session> CurrentSession(Store& store, const httplib::Request& req) {
        const std::string token = Cookie(req, kSessionCookie);
        if (token.empty())
            return std::nullopt;
        // The cookie holds the token and the store its hash, so the token is hashed for the
        // lookup; the current time lets the store judge the expiry.
        return store.FindSession(HashToken(token), WallClock());
    }

    // Puts one token in both the cookie and the form, and Login accepts the form only when the two
    // agree. No server-side state is needed for visitors who are not logged in.
    void ShowLogin(const httplib::Request& req, httplib::Response& res, int status,
                   const std::string& notice) {
        std::string token = Cookie(req, kLoginCookie);
        // A token of the right length is kept, so a login form still open in another tab stays
        // valid; 64 is the length that RandomToken produces.
        if (token.size() != 64) {
            token = RandomToken();
            res.set_header("Set-Cookie", CookieHeader(kLoginCookie, token));
        }
        SetPage(res, status, LoginPage(token, notice));
    }

    void Home(const httplib::Request& req, httplib::Response& res) {
        StorePool::Lease store = stores.Take();
        const auto session = CurrentSession(*store, req);
        // A session may name an account that no longer exists; that visitor gets the login form,
        // just as one without a session does.
        const auto account = session ? store->AccountById(session->accountId) : std::nullopt;
        if (!account) {
            ShowLogin(req, res, 200, "");
            return;
        }
        std::vector<DeviceView> devices;
        for (const Device& device : store->DevicesOf(account->id)) {
            // The count covers all the stored days while the list below is capped, so the two
            // differ for a device with more than kShownDays days.
            DeviceView view{device, {}, store->DayCountOf(device.serial)};
            for (const StoredDay& day : store->LatestDaysOf(device.serial, kShownDays)) {
                const auto record = DecodeBase64(day.data);
                // A day whose data does not decode keeps its place in the list with a default
                // summary.
                view.days.push_back(
                    DayView{day, record ? SummariseDay(device.model, *record) : DaySummary{}});
            }
            devices.push_back(std::move(view));
        }
        SetPage(res, 200, ResultsPage(account->name, devices, session->csrf));
    }

    // The form's fields, from the body only: credentials in a URL end up in logs and history.
    std::optional<std::map<std::string, std::string>> Form(const httplib::Request& req,
                                                           const httplib::ContentReader& reader) {
        // The share is released when this function returns; the fields that outlive it are no
        // longer counted in the budget.
        const auto held = requests.Reserve(HeldFor(req));
        std::string body;
        if (!ReadBody(req, reader, body))
            return std::nullopt;
        return FormFields(body);
    }

    // The checks go from cheap to costly: form, origin and token, limiter, then the password. A
    // failure of the first two is not counted against the address, since no password was tried.
    void Login(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) {
        const auto form = Form(req, reader);
        if (!form) {
            SetPage(res, 413, "<!DOCTYPE html><p>The form is too large.</p>");
            return;
        }
        if (!FromThisSite(req) || !SameToken(Cookie(req, kLoginCookie), Field(*form, "csrf"))) {
            ShowLogin(req, res, 403, "The form has expired. Please log in again.");
            return;
        }
        // One wording for a wrong name, a wrong password and an address over the limit, so the
        // answer does not tell which it was; the log does set the last one apart.
        const std::string refusal = "Wrong user name or password.";
        if (!limiter.Allowed(req.remote_addr, LimiterNow())) {
            Log("POST /login refused: too many failures");
            ShowLogin(req, res, 401, refusal);
            return;
        }
        StorePool::Lease store = stores.Take();
        const auto account = store->FindAccount(Field(*form, "username"));
        if (!CheckCredentials(account, Field(*form, "password"))) {
            limiter.Failed(req.remote_addr, LimiterNow());
            Log("POST /login refused");
            ShowLogin(req, res, 401, refusal);
            return;
        }
        // The session gets a fresh token instead of reusing the login form's, and a second random
        // token that its own forms must send back.
        const std::string token = RandomToken();
        store->CreateSession(HashToken(token), account->id, RandomToken(),
                             WallClock() + kSessionSeconds);
        res.set_header("Set-Cookie", CookieHeader(kSessionCookie, token));
        Log("POST /login accepted");
        Redirect(res);
    }

    // Needs the session's own form token, so another site cannot log a visitor out.
    void Logout(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) {
        const auto form = Form(req, reader);
        StorePool::Lease store = stores.Take();
        const auto session = CurrentSession(*store, req);
        if (!form || !FromThisSite(req) || !session ||
            !SameToken(session->csrf, Field(*form, "csrf"))) {
            SetPage(res, 403, LoginPage("", "The form has expired."));
            return;
        }
        // Deleting the stored session is what ends it: a copy of the cookie kept elsewhere opens
        // nothing afterwards, whatever the browser does with the expiry below.
        store->DeleteSession(HashToken(Cookie(req, kSessionCookie)));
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
    // The counterpart of Page for forms. This kind of handler receives a reader instead of a
    // finished body, so Form can reserve memory before anything is read.
    template <class F>
    httplib::Server::HandlerWithContentReader FormPage(F member) {
        return [this, member](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
            try {
                (this->*member)(req, res, reader);
            } catch (const std::exception& e) {
                Log(req.method + " " + req.path + " 500 " + e.what());
                SetPage(res, 500, "<!DOCTYPE html><p>The service failed.</p>");
            }
        };
    }
};

// Sets up the server without opening a socket; the address is taken in Bind. The callbacks capture
// this object and reach the state through impl_.
PodServer::PodServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    httplib::Server& s = impl_->server;
    // cpp-httplib's default adds SO_REUSEPORT, which would let a second service share a port
    // in use without a word. The socket is kept to raise its backlog once it listens.
    s.set_socket_options([this](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        impl_->listeningSocket = sock;
    });
    // cpp-httplib takes ownership of the pool and deletes it.
    s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    s.set_keep_alive_timeout(static_cast<time_t>(impl_->options.idleTimeout.count()));
    s.set_read_timeout(static_cast<time_t>(impl_->options.readTimeout.count()), 0);
    s.set_write_timeout(kWriteSeconds, 0);
    s.set_payload_max_length(kDrainBytes);  // the handlers keep kMaxRequestBytes of it
    // One request per connection: a client that lingers after its answer does not keep a worker.
    s.set_keep_alive_max_count(1);
    // Runs ahead of the routes, so a request for an unknown host reaches no handler and no
    // database. Unhandled lets routing go on; Handled sends what has been set here.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (impl_->KnownHost(req))
            return httplib::Server::HandlerResponse::Unhandled;
        impl_->Log(req.method + " " + req.path + " refused: Host " + req.get_header_value("Host"));
        // The body has not been read, so the connection cannot carry another request.
        res.set_header("Connection", "close");
        if (req.method == "POST" && !Impl::IsSitePath(req.path)) {
            res.status = 500;
            res.set_content(SoapFault("Client", "the Host header names no site of this service"),
                            kXmlType);
        } else {
            SetPage(res, 400, "<!DOCTYPE html><p>Unknown host.</p>");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    s.Get("/", impl_->Page(&Impl::Home));
    s.Get("/login", impl_->Page(&Impl::Home));
    s.Post("/login", impl_->FormPage(&Impl::Login));
    s.Post("/logout", impl_->FormPage(&Impl::Logout));
    // Routes are tried in the order they were added, so this pattern, which matches any path, must
    // stay behind the two form routes.
    s.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { impl_->Soap(req, res, reader); });
    // Whatever cpp-httplib refuses itself (an oversized or unreadable request) still gets an
    // answer a SOAP client can read.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
            // A reply that a handler has already filled in, such as a SOAP fault or a 401 page, is
            // left as it is.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (req.method == "POST") {
                // Logged before the status is replaced, so the log keeps the library's own code
                // while the client gets 500, the status SOAP 1.1 uses for faults.
                impl_->Log(req.method + " " + req.path + " " + std::to_string(res.status));
                res.status = 500;
                res.set_content(SoapFault("Client", "the request was refused"), kXmlType);
            } else {
                SetPage(res, res.status, "<!DOCTYPE html><p>Not here.</p>");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
}

// Defined here because destroying the unique_ptr needs the complete Impl.
PodServer::~PodServer() = default;

// Returns the port actually bound, which matters for port 0, or -1 with the reason in why when
// that is not null.
int PodServer::Bind(const std::string& host, int port, std::string* why) {
    const int bound = port == 0 ? impl_->server.bind_to_any_port(host)
                                : (impl_->server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        if (why)
            *why = WhyNotListening(host, port);
        return -1;
    }
    // Linux takes a second listen() on a listening socket as a new backlog.
    if (::listen(impl_->listeningSocket, kListenBacklog) != 0) {
        if (why)
            *why = std::string("cannot raise the listen backlog: ") + std::strerror(errno);
        impl_->server.stop();
        return -1;
    }
    return bound;
}

bool PodServer::Listen() {
    {
        // Checking stopRequested and setting listenEntered under one lock means either this call
        // sees the stop and returns without serving, or Stop sees that Listen has entered and
        // waits for the loop.
        std::lock_guard lock(impl_->stateMutex);
        if (impl_->stopRequested)
            return true;
        impl_->listenEntered = true;
    }
    const bool served = impl_->server.listen_after_bind();
    // Set even when serving failed at once; without it Stop would wait forever for a loop that
    // never starts to run.
    impl_->listenReturned = true;
    return served;
}

// cpp-httplib's stop() does nothing until its loop runs, so a stop that comes first waits for
// the loop instead of being lost.
void PodServer::Stop() {
    {
        std::lock_guard lock(impl_->stateMutex);
        impl_->stopRequested = true;
        // Listen has not begun, so the flag is enough: a later Listen returns true at once.
        // Nothing here clears the flag, so a stopped server does not serve again.
        if (!impl_->listenEntered)
            return;
    }
    while (!impl_->server.is_running() && !impl_->listenReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->server.stop();
}

}  // namespace podservice
