#include "window/application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDialog>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <system_error>

#include "session/program_shell.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

void ShowException(const std::exception_ptr& error) {
    TProgramShell::ShowException(error);
}

namespace {

// Non-blocking: a burst of signals must never block the handler, nor the reading drain hang.
int gSignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t gTerminationRequested = 0;

constexpr int kModalCloseIntervalMs = 100;

void OnSignal(int signal) {
    // Only async-signal-safe work here: note the request and wake the GUI thread.
    const int savedErrno = errno;
    gTerminationRequested = 1;
    unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t ignored = ::write(gSignalPipe[1], &number, 1);
    errno = savedErrno;
}

// Ends the modal boxes open now, innermost first. A dialog is rejected rather than closed: a
// question box with Yes and No ignores a close.
void CloseModalBoxes() {
    QSet<QWidget*> tried;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (tried.contains(modal)) {
            return;  // it refused to go; the next round tries again
        }
        tried.insert(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
}

}  // namespace

void CatchTerminationSignals() {
    if (gSignalPipe[0] >= 0) {
        return;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot create the signal channel");
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot catch signal " + std::to_string(signal));
        }
    }
}

void RequestTermination() {
    OnSignal(SIGTERM);
}

bool TerminationRequested() {
    return gTerminationRequested != 0;
}

void CloseOnTerminationSignals(std::function<void()> onTerminate) {
    CatchTerminationSignals();
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
    // Boxes opened after the signal (by the rest of the start-up) go the same way.
    auto* modalCloser = new QTimer(qApp);
    modalCloser->setInterval(kModalCloseIntervalMs);
    QObject::connect(modalCloser, &QTimer::timeout, qApp, CloseModalBoxes);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onTerminate = std::move(onTerminate), modalCloser] {
                         unsigned char numbers[16];
                         bool caught = false;
                         while (::read(gSignalPipe[0], numbers, sizeof numbers) > 0) {
                             caught = true;
                         }
                         if (!caught) {
                             return;
                         }
                         CloseModalBoxes();
                         modalCloser->start();
                         onTerminate();
                     });
}
