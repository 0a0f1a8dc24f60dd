/*
 * Turns two kinds of trouble into ordinary GUI work: exceptions that escape event handlers become
 * an error box, and termination signals become a callback. A signal handler may do very little, so
 * it writes one byte to a socket pair; a notifier on the other end then runs the callback from the
 * event loop. The application object must exist first, since it owns the notifier.
 */
#include "shell/application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cctype>
#include <csignal>
#include <stdexcept>

#include "platform/message_box.h"
#include "shell/appstrings.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        // Reports the event as not handled; the exception must not travel on through Qt's event
        // loop.
        return false;
    }
}

void ShowException(const std::exception_ptr& error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown error";
    }
    // A message that ends in a letter or digit ends as a sentence: "5003" shows as "5003.".
    if (!text.empty() && std::isalnum(static_cast<unsigned char>(text.back()))) {
        // The cast in the test matters for UTF-8 text: a negative char is outside what isalnum
        // accepts.
        text += '.';
    }
    platform::ShowMessageBox({text, appstrings::Text(appstrings::SAppTitle),
                              platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

namespace {

// The notifier reads from entry 0 and OnSignal writes to entry 1. Global because a signal handler
// is given no context of its own.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int signal) {
    unsigned char number = static_cast<unsigned char>(signal);
    // Only async-signal-safe work here: wake the GUI thread through the pipe.
    [[maybe_unused]] ssize_t ignored = ::write(gSignalPipe[1], &number, 1);
}

}  // namespace

void CloseOnTerminationSignals(std::function<void()> onTerminate) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        throw std::runtime_error("Cannot create the signal channel");
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onTerminate = std::move(onTerminate)] {
                         unsigned char number = 0;
                         // Takes one byte per activation; the notifier fires again while bytes
                         // remain, so each byte gets its own call.
                         if (::read(gSignalPipe[0], &number, 1) == 1) {
                             onTerminate();
                         }
                     });
    // The handlers go in last, when the channel they write to is already open.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}
