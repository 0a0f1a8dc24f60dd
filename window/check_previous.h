#pragma once

// Unit CheckPrevious: the single-instance guard and the channel over which a refused start asks
// the running instance to show its window, and PodManager --quit asks it to end.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The shared record of all instances started from one executable path: 8 bytes in a POSIX
// shared-memory object, laid out as the Windows section was.
struct TInstanceInfo {
    std::uint32_t WindowHandle;  // offset 0
    std::int32_t InstanceCount;  // offset 4
};
static_assert(sizeof(TInstanceInfo) == 8, "the record is shared with other processes");

// Returns true when this instance must not start. A start that is refused because
// `MaxInstances` instances run already asks the running one to bring its window to the front;
// it touches nothing but the shared record and the raise socket.
//
// On Linux no window exists this early and a window id would mean nothing to another process,
// so the program passes its process id as `WindowHandle`; the running instance is reached
// through TInstanceRaiseListener instead.
//
// Raises std::system_error when the record cannot be created.
bool RestoreIfRunning(std::uint32_t WindowHandle, int MaxInstances);

// Gives this instance's slot back and removes the record when no other instance holds it. The
// program calls it after the message loop and after the main window closed; it also stops a
// listening TInstanceRaiseListener, so that the raise socket never outlives the slot. Safe to
// call more than once; a static destructor calls it as well, so a normal exit never leaks the
// count. Failures are written to standard error, the only channel left at that point.
void FinalizeInstanceGuard();

// The guard's key for an executable path: the path with every '/' removed.
std::string InstanceKeyOf(const std::string& ExecutablePath);

// Name of the shared-memory object for `Key`: "/<key>.<uid>". /dev/shm is shared by all users,
// so the user id keeps one user's record from blocking another's start. A key too long for
// NAME_MAX keeps a prefix and gets a hash of the whole key.
std::string InstanceSectionName(const std::string& Key);

// Full path of the raise socket for `Key`: in $XDG_RUNTIME_DIR when set, else in the temporary
// folder; the file name carries a hash of the key, so that it fits in sun_path.
std::string InstanceRaiseSocketPath(const std::string& Key);

// PodManager --quit: asks the instance running from this executable, over the raise socket,
// to end as its Exit command does. NotRunning when no instance holds the record; Failed (said
// on standard error) when one does and cannot be reached.
enum class TQuitRequest { Sent, NotRunning, Failed };
TQuitRequest RequestQuit();

// InstanceCount of the record for `Key`; nullopt when no record exists or it cannot be read.
std::optional<std::int32_t> InstanceCountOf(const std::string& Key);

// Listens on the raise socket of this executable and emits raiseRequested() when a refused
// start asks for the window, quitRequested() when PodManager --quit asks the program to end.
// Create it after the QApplication, in the instance that RestoreIfRunning let start.
class TInstanceRaiseListener : public QObject {
    Q_OBJECT

  public:
    explicit TInstanceRaiseListener(QObject* parent = nullptr);
    ~TInstanceRaiseListener() override;

    // Starts listening, removing a socket file left behind by a killed instance. False, with
    // ErrorString() telling why, when the socket cannot be set up or another process listens
    // on it already.
    [[nodiscard]] bool Listen();
    void Close();
    QString ErrorString() const { return FErrorString; }

  signals:
    void raiseRequested();
    void quitRequested();

  private:
    void AcceptPendingConnections();

    int FListenFd = -1;
    std::string FPath;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QString FErrorString;
};
