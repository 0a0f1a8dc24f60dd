#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// Error numbers of the service operations; the dialog for each belongs to the window.
inline constexpr int kErrorNetwork = 5001;         // the HTTP exchange failed
inline constexpr int kErrorBadReply = 5002;        // the reply was not a usable answer
inline constexpr int kErrorNoSerialIssued = 5005;  // the service issued no serial number

// A failure the user is to see: the message is the error number in decimal, as the outermost
// handler of every sequence expects. The cause says what went wrong for whoever looks closer
// (the URL tried and the transport's reason, what was wrong with the reply); it never holds a
// password.
class EServiceError : public std::runtime_error {
  public:
    explicit EServiceError(int Number, std::string Cause = {})
        : std::runtime_error(std::to_string(Number)), FNumber(Number), FCause(std::move(Cause)) {}
    int Number() const { return FNumber; }
    const std::string& Cause() const { return FCause; }

  private:
    int FNumber;
    std::string FCause;
};
