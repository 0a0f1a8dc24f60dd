// A stand-in for the program's start, for the guard's tests: it takes the single-instance slot
// of its own executable path like PodManager does and reports on standard output what happens.
//   "refused"  the guard refused the start (the process then exits 0 at once)
//   "running"  the slot is taken and the raise listener listens
//   "raise"    a refused start asked for the window
// It gives the slot back and exits when its standard input closes or on SIGTERM. With
// --leave-finalization-to-exit it skips the explicit FinalizeInstanceGuard at the end, as a
// program would that forgot it.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "window/check_previous.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// SIGTERM arrives through a descriptor, so that the exit runs the normal path in the event loop.
int BlockTermIntoDescriptor() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &blocked, SFD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
    if (RestoreIfRunning(static_cast<std::uint32_t>(getpid()), 1)) {
        Say("refused");
        return 0;
    }
    // Before QCoreApplication starts threads, so that they inherit the blocked signal.
    const int termFd = BlockTermIntoDescriptor();
    if (termFd < 0) {
        std::perror("guard_probe: signalfd");
        FinalizeInstanceGuard();
        return 1;
    }
    QCoreApplication app(argc, argv);
    TInstanceRaiseListener listener;
    if (!listener.Listen()) {
        std::fprintf(stderr, "guard_probe: %s\n", qPrintable(listener.ErrorString()));
        FinalizeInstanceGuard();
        return 1;
    }
    QObject::connect(&listener, &TInstanceRaiseListener::raiseRequested, [] { Say("raise"); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app, &input] {
        char buffer[256];
        ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    QSocketNotifier term(termFd, QSocketNotifier::Read);
    QObject::connect(&term, &QSocketNotifier::activated, [&app, &term] {
        term.setEnabled(false);
        app.quit();
    });

    const bool finalizeExplicitly =
        !(argc > 1 && std::strcmp(argv[1], "--leave-finalization-to-exit") == 0);
    Say("running");
    const int result = app.exec();
    if (finalizeExplicitly) {
        FinalizeInstanceGuard();
    }
    return result;
}
