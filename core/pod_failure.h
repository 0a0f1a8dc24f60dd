#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// The error numbers the user sees; session/error_dialog.h gives each its dialog text.
enum class TErrorNumber : int {
    Network = 5001,         // the HTTP exchange failed
    BadReply = 5002,        // the reply was not a usable answer
    DeviceCommand = 5003,   // the device failed: a command after its retries, or a read
    Upload = 5004,          // the upload failed, whatever its cause
    NoSerialIssued = 5005,  // the service issued no serial number
};

// A failure the user is to see, with its error number. The message (what()) is the number in
// decimal, as the outermost handler of every sequence shows it, unless the failure carries a
// text of its own for the user (the device's read error); the number then still says which
// dialog belongs to it. The cause says what went wrong for whoever looks closer (the URL tried
// and the transport's reason, the command and the library's answer); it never holds a password.
class EPodFailure : public std::runtime_error {
  public:
    explicit EPodFailure(TErrorNumber Number, std::string Cause = {});

    int Number() const { return static_cast<int>(FNumber); }
    const std::string& Cause() const { return FCause; }
    // Whether the message is a text of its own rather than the number.
    bool HasText() const { return FHasText; }
    // The message, with the cause behind it when there is one: "5003: command 0x06: ...".
    std::string Described() const;

  protected:
    EPodFailure(const std::string& Text, TErrorNumber Number, std::string Cause);

  private:
    TErrorNumber FNumber;
    std::string FCause;
    bool FHasText;
};

// The number a failure shows as in the error dialog: its own, or the device's (5003) for any
// other failure (the platform's, the library's carry none), so that the user plugs it in again.
int ShownErrorNumber(const std::exception& failure);

// For the log: the message, with what failed behind it when the failure knows.
std::string DescribedFailure(const std::exception& failure);
