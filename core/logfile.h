#pragma once

#include <stdexcept>
#include <string>

// Levels in the order of their ordinals; the names are written into the log lines.
enum class TLogLevel : int { ERROR = 0, WARN = 1, INFO = 2, DEBUG = 3 };

const char* LogLevelName(TLogLevel level);

// The highest level that is written. Any integer is taken: 3 or more writes everything, a
// negative value nothing.
extern int DBG_LVL;

// Raised when a log line cannot be written; carries the system's error text.
class EInOutError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The per-user log. The file is opened and closed by every Write, so nothing is held open
// between lines and another program may read or delete the log at any time.
class TLogFile {
  public:
    // An empty `Path` means the per-user folder (LocalAppDataPath).
    explicit TLogFile(std::string FileName, std::string Path = "");

    // Appends "timestamp | LEVEL | Msg" when `LogLevel` passes DBG_LVL; a filtered call still
    // creates the file. Raises EInOutError when the file cannot be created or written.
    void Write(const std::string& Msg, TLogLevel LogLevel);

    const std::string& FileName() const { return FFileName; }
    const std::string& Path() const { return FPath; }

    // $XDG_DATA_HOME/Pod Manager (created 0700 when missing), or the executable's folder with a
    // trailing slash when no home can be found.
    static std::string LocalAppDataPath();

    // The program's version: "5.2.11" or, with FullVersion, "5.2.11.191".
    static std::string GetVersion(bool FullVersion);

  private:
    std::string FFileName;
    std::string FPath;
};

// The one log of the program: created by TMainForm::Init, freed by FormClose; null otherwise.
extern TLogFile* LogFile;

// Writes through LogFile when it exists (device and service code also run before it exists,
// and in tools without one). A line that cannot be written goes to standard error instead:
// the log never decides the outcome of a device or service operation.
void WriteLog(const std::string& Msg, TLogLevel Level);

// Whether a line of `Level` passes DBG_LVL.
bool LogLevelWritten(TLogLevel Level);

// WriteLog with a message that `Make` builds only when the line is written: a request text
// masked for the log costs more than the exchange's own work. A filtered call still reaches
// the file, as every call does.
template <typename MakeMessage>
void WriteLogBuilt(TLogLevel Level, MakeMessage&& Make) {
    if (LogFile == nullptr)
        return;
    WriteLog(LogLevelWritten(Level) ? std::string(Make()) : std::string(), Level);
}
