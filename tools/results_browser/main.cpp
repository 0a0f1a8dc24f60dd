// results_browser: opens the service's results page in headless Chromium, logs in as a user
// (password on standard input) and prints what a person would see: the page's text, the number
// of bars in its chart, and optionally a screenshot. Chromium is driven over its DevTools
// protocol on a pipe (--remote-debugging-pipe), so no port is opened.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "pod/version.h"
#include "tools/cli/cli_style.h"

// POSIX leaves this declaration to the program. The constructor hands it to posix_spawnp, so the
// browser runs with this process's environment.
extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One Chromium process and the two pipe ends of its protocol: fd 3 for our commands, fd 4 for
// its answers and events, each message ended by a NUL byte.
class Browser {
  public:
    Browser(const std::string& program, const fs::path& profile) {
        int toBrowser[2];
        int fromBrowser[2];
        // Close-on-exec keeps our own ends out of the browser. If it held a copy of the write end
        // of its command pipe, it would never see end of input after we close ours.
        if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make the protocol pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        // Its own chatter (GPU and D-Bus notices) would drown what this tool says.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words = {program,
                                          "--headless=new",
                                          "--remote-debugging-pipe",
                                          "--user-data-dir=" + profile.string(),
                                          "--no-first-run",
                                          "--disable-gpu",
                                          "--window-size=1000,800",
                                          "about:blank"};
        // Chromium refuses to start as root with its sandbox; CI runs as root.
        if (geteuid() == 0)
            words.insert(words.begin() + 1, "--no-sandbox");
        // The pointers lead into the strings of `words`, so they are taken after the last insert,
        // which may move those strings. The null pointer ends the list, as exec requires.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The browser's ends are closed here as well: while this process held a write end of the
        // answer pipe, read() in Next could not return 0 when the browser ends.
        close(toBrowser[0]);
        close(fromBrowser[1]);
        commands_ = toBrowser[1];
        answers_ = fromBrowser[0];
        // posix_spawnp returns the error number instead of setting errno, so the text is made from
        // its return value.
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
        }
    }
    // The wait after SIGTERM reaps the process and makes sure it has ended before Run goes on to
    // remove the profile folder it writes to.
    ~Browser() {
        close(commands_);
        close(answers_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    // A copy would close the same descriptors and signal the same process a second time.
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Sends one command and returns its result; events that arrive meanwhile are kept.
    json Call(const std::string& method, json params, const std::string& session = "") {
        // Ids start at 1 and grow for the life of the object, across sessions, so an answer's id
        // fits one command only.
        const int id = ++lastId_;
        json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty())
            message["sessionId"] = session;
        std::string text = message.dump();
        // dump() writes a NUL inside a string as an escape, so this byte is the only NUL in the
        // message and marks its end.
        text.push_back('\0');
        // A pipe may take only part of a long message; each round goes on from the first byte not
        // yet written.
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = write(commands_, text.data() + sent, text.size() - sent);
            if (n <= 0)
                throw std::runtime_error("chromium closed its protocol pipe");
            sent += static_cast<std::size_t>(n);
        }
        // One command is outstanding at a time. Whatever is read before its answer goes to events_
        // in order of arrival, where WaitFor looks first.
        for (;;) {
            json reply = Next();
            if (reply.contains("id") && reply["id"] == id) {
                if (reply.contains("error"))
                    throw std::runtime_error(method + ": " + reply["error"].dump());
                return reply["result"];
            }
            events_.push_back(std::move(reply));
        }
    }

    // Waits for an event of that name (one that came already counts).
    void WaitFor(const std::string& method) {
        // The oldest match is removed, so a second wait for the same name needs a second event.
        // Run depends on this when it waits for two page loads.
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if ((*it)["method"] == method) {
                events_.erase(it);
                return;
            }
        }
        for (;;) {
            // Events of other names read here are dropped, not kept. Each call of Next has its own
            // minute, so other events arriving lengthen the whole wait.
            json event = Next();
            if (event.value("method", "") == method)
                return;
        }
    }

  private:
    // Returns the next whole message, reading more only when buffer_ holds none.
    json Next() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto end = buffer_.find('\0');
            // One read can bring several messages or part of one. With {A}, NUL, {B in the buffer,
            // {A} is returned and {B stays until its rest arrives.
            if (end != std::string::npos) {
                json message = json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return message;
            }
            // The time left is worked out anew each round from one fixed deadline, so a message
            // that trickles in does not renew the minute.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("chromium did not answer within a minute");
            pollfd p{answers_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                throw std::runtime_error("poll on the protocol pipe failed");
            char chunk[65536];
            const ssize_t n = read(answers_, chunk, sizeof chunk);
            if (n == 0)
                throw std::runtime_error("chromium ended before it answered");
            if (n > 0)
                buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    int lastId_ = 0;
    // Bytes read from the browser but not yet returned by Next; may end in the middle of a
    // message.
    std::string buffer_;
    std::vector<json> events_;
};

// Runs an expression in the page and returns its value as JSON, or null when it has none, as for
// undefined. The expression is source text, so values put into it must be quoted first, as Run
// does with json(...).dump().
json Evaluate(Browser& browser, const std::string& session, const std::string& expression) {
    json result = browser.Call(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
    // A script that throws still counts as an answered command, so Call does not notice it; the
    // exception stands inside the result.
    if (result.contains("exceptionDetails"))
        throw std::runtime_error("the page's script failed: " + result["exceptionDetails"].dump());
    return result["result"].value("value", json());
}

// Returns 0, or 1 when the screenshot cannot be decoded or written; the page's text is printed by
// then. Other failures throw and are reported by main.
int Run(const std::string& url, const std::string& user, const std::string& password,
        const std::string& out, const std::string& chromium) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/results-browser-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so `pattern` then names the new folder. A
    // fresh profile has no cookies from an earlier run.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a profile folder in " + pattern);
    const fs::path profile = pattern;
    int status = 0;
    {
        // The inner block ends the browser before its profile folder is removed below.
        Browser browser(chromium, profile);
        const std::string target =
            browser.Call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
        // With "flatten", the page's messages travel on the same pipe and are told apart by a
        // top-level "sessionId", which is where Call puts it.
        const std::string session = browser.Call(
            "Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
        // Page events are sent only once this is enabled, so it comes before the navigation whose
        // load event is awaited.
        browser.Call("Page.enable", json::object(), session);
        browser.Call("Page.navigate", {{"url", url + "/"}}, session);
        browser.WaitFor("Page.loadEventFired");
        // Typed into the page's own form, so that its token and cookie go with the login.
        Evaluate(browser, session,
                 "document.querySelector('input[name=username]').value = " + json(user).dump() +
                     "; document.querySelector('input[name=password]').value = " +
                     json(password).dump() +
                     "; document.querySelector('form[action=\"/login\"]').submit(); true");
        // Submitting the form loads another page. The first load event was already taken by the
        // wait above, so it cannot satisfy this one.
        browser.WaitFor("Page.loadEventFired");
        const std::string text = Evaluate(browser, session, "document.body.innerText");
        const int bars = Evaluate(browser, session, "document.querySelectorAll('svg rect').length");
        std::cout << text << "\nchart bars: " << bars << "\n";
        if (!out.empty()) {
            const std::string data =
                browser.Call("Page.captureScreenshot",
                             {{"format", "png"}, {"captureBeyondViewport", true}}, session)["data"];
            // Four Base64 characters hold three bytes; the extra three cover a last group that is
            // not full. For 10 characters this gives 10 / 4 * 3 + 3 = 9 bytes where 7 are needed,
            // and the resize below cuts the rest.
            std::string png(data.size() / 4 * 3 + 3, '\0');
            std::size_t length = 0;
            // With no characters to ignore and no end pointer, the whole text must be Base64: a
            // line break or trailing text makes it fail.
            if (sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(),
                                  data.data(), data.size(), nullptr, &length, nullptr,
                                  sodium_base64_VARIANT_ORIGINAL) != 0) {
                std::cerr << "results_browser: the browser's picture is not Base64\n";
                status = 1;
            } else {
                png.resize(length);
                std::ofstream file(out, std::ios::binary | std::ios::trunc);
                file.write(png.data(), static_cast<std::streamsize>(png.size()));
                // Flushing brings out write errors while they can still be reported. A file that
                // could not be opened fails here too.
                if (!file.flush()) {
                    std::cerr << "results_browser: cannot write " << out << "\n";
                    status = 1;
                }
            }
        }
    }
    // With an error code remove_all does not throw, so a folder that cannot be removed leaves the
    // exit status as it is.
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    pod_cli::SetUpTool(app, "results_browser",
                       "Opens the service's results page in headless Chromium, logs in (the\n"
                       "password comes from standard input) and prints the page's text and the\n"
                       "number of bars in its chart.\n");
    std::string url;
    std::string user;
    std::string out;
    std::string chromium = "chromium";
    app.add_option("--url", url, "the service, http://127.0.0.1:PORT")->required();
    app.add_option("--user", user, "the account")->required();
    app.add_option("--out", out, "a PNG file for a screenshot of the logged-in page");
    app.add_option("--chromium", chromium, "the browser program (default chromium)");
    // A value from Parse is the exit status; the tool then ends before it reads standard input.
    if (const std::optional<int> done = pod_cli::Parse(app, argc, argv, std::cout, std::cerr))
        return *done;
    std::string password;
    // The password is the first line without its line break. An empty line counts as an empty
    // password; only input with nothing in it ends here.
    if (!std::getline(std::cin, password)) {
        std::cerr << "results_browser: no password on standard input\n";
        return 1;
    }
    try {
        return Run(url, user, password, out, chromium);
    } catch (const std::exception& error) {
        std::cerr << "results_browser: " << error.what() << "\n";
        return 1;
    }
}
