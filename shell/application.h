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

// Runs `onTerminate` on the GUI thread when the process gets SIGTERM, SIGINT or SIGHUP, so a
// session logout or `kill` ends the program the way the Exit command does.
void CloseOnTerminationSignals(std::function<void()> onTerminate);
