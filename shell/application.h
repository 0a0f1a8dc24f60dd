#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The application object. An exception that escapes an event handler is shown in a message box
// with the application title, and the program keeps running.
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an exception's text in a message box captioned with the application title, with the
// error icon; a text that ends in a letter or digit gets a full stop.
void ShowException(const std::exception_ptr& error);

// From this call on SIGTERM, SIGINT and SIGHUP no longer end the process on the spot: a session
// logout or `kill` ends the program the way the Exit command does. Called first thing, before
// the instance guard takes its slot, so that no such signal can end the process without the slot
// given back. Raises std::runtime_error when the signal channel cannot be made.
void CatchTerminationSignals();

// Whether one of those signals has come. Until the event loop runs, nothing can act on it but
// the start-up code, which looks here before it enters the loop.
bool TerminationRequested();

// Once the application object exists: runs `onTerminate` on the GUI thread for every signal
// caught, also for one caught before this call, and from the first one on closes every modal box
// that is open or opens later. A box runs its own event loop, which would otherwise keep a
// program told to end waiting for a click.
void CloseOnTerminationSignals(std::function<void()> onTerminate);

// Ends the program the way a caught termination signal does: open boxes closed, then the
// function given to CloseOnTerminationSignals. What PodManager --quit asks of the running
// instance; needs CatchTerminationSignals first.
void RequestTermination();
