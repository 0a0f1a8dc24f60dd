#include "window/check_previous.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/executable.h"

// The Windows guard relies on a named section that vanishes with its last handle. Linux keeps a
// shared-memory object until it is unlinked, so the lifetime is rebuilt from open-file-description
// locks on the object, which the kernel drops when a process ends in any way:
//   byte 0, write lock: a short mutex around every decision and update of the record;
//   byte 1, read lock:  held by every counted instance for its lifetime. When no other process
//                       holds it, the record is left over from instances that are gone, and this
//                       process counts as the one that created the section.
// OFD locks (unlike classic POSIX locks) belong to the open file, so closing a second descriptor
// of the same object does not drop them.

namespace {

constexpr off_t kMutexByte = 0;
constexpr off_t kMarkerByte = 1;
constexpr int kMaxOpenAttempts = 100;
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kQuitRequest[] = "quit\n";
constexpr qint64 kMaxRequestLength = 64;
constexpr int kRequestTimeoutMs = 5000;
constexpr auto kRaiseRetryPeriod = std::chrono::seconds(2);
constexpr auto kRaiseRetryPause = std::chrono::milliseconds(100);
constexpr int kRaiseSendTimeoutMs = 500;

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        // Only read-only descriptors, sockets and objects whose writes went through a mapping
        // pass through here: a failing close loses nothing.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

void ReportToStderr(const char* operation, const std::string& what, int error) {
    std::fprintf(stderr, "%s - %s: %s\n", operation, what.c_str(), std::strerror(error));
}

std::string HashHex(const std::string& text, int length) {
    QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
            .toHex();
    return digest.left(length).toStdString();
}

std::string UserSuffix() {
    return "." + std::to_string(geteuid());
}

// Returns 0 or the errno of the failed fcntl.
int SetLock(int fd, short type, off_t byte, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int LockMutex(int fd) {
    return SetLock(fd, F_WRLCK, kMutexByte, true);
}
int UnlockMutex(int fd) {
    return SetLock(fd, F_UNLCK, kMutexByte, false);
}
int HoldMarker(int fd) {
    return SetLock(fd, F_RDLCK, kMarkerByte, false);
}

// Whether a process other than the holder of `fd` holds the marker. Returns 0 or an errno.
int OtherHoldsMarker(int fd, bool& held) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kMarkerByte;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        return errno;
    }
    held = probe.l_type != F_UNLCK;
    return 0;
}

// Whether `fd` is still the object linked under `name`: an exiting instance may have unlinked it
// while this process waited for the mutex, and a third one created a new object since.
// Returns 0 or an errno.
int IsLinkedUnder(int fd, const std::string& name, bool& linked) {
    struct stat held {};
    if (fstat(fd, &held) != 0) {
        return errno;
    }
    UniqueFd current(shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (current.Get() < 0) {
        if (errno != ENOENT) {
            return errno;
        }
        linked = false;
        return 0;
    }
    struct stat now {};
    if (fstat(current.Get(), &now) != 0) {
        return errno;
    }
    linked = held.st_dev == now.st_dev && held.st_ino == now.st_ino;
    return 0;
}

enum class OpenResult { Opened, Vanished, Unopenable };

// Creates the object or opens the existing one. Creation is tried first, exclusively, so that a
// failure to create (raised) is told apart from an existing object that cannot be opened.
OpenResult OpenRecord(const std::string& name, UniqueFd& fd) {
    fd.Reset(shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.Get() >= 0) {
        return OpenResult::Opened;
    }
    if (errno != EEXIST) {
        throw SystemError(errno, "Cannot create the single-instance record " + name);
    }
    fd.Reset(shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (fd.Get() >= 0) {
        return OpenResult::Opened;
    }
    return errno == ENOENT ? OpenResult::Vanished : OpenResult::Unopenable;
}

TInstanceInfo* MapRecord(int fd, const std::string& name) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        throw SystemError(errno, "Cannot read the single-instance record " + name);
    }
    // A fresh object is empty; never shrink one that is larger than expected.
    if (info.st_size < static_cast<off_t>(sizeof(TInstanceInfo)) &&
        ftruncate(fd, sizeof(TInstanceInfo)) != 0) {
        throw SystemError(errno, "Cannot size the single-instance record " + name);
    }
    void* view = mmap(nullptr, sizeof(TInstanceInfo), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        throw SystemError(errno, "Cannot map the single-instance record " + name);
    }
    return static_cast<TInstanceInfo*>(view);
}

void Unmap(TInstanceInfo* record, const std::string& name, const char* operation) {
    if (munmap(record, sizeof(TInstanceInfo)) != 0) {
        ReportToStderr(operation, "cannot unmap " + name, errno);
    }
}

bool FillSocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Connects to the socket at `path`. Returns the connected descriptor, or -1 with errno set.
int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!FillSocketAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
        return -1;
    }
    // A stuck listener must not hold up the refused start: this bounds connect and send alike.
    timeval timeout{0, kRaiseSendTimeoutMs * 1000};
    if (setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) {
        return -1;
    }
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    return fd.Release();
}

bool SendRequest(int fd, const char* request) {
    const std::size_t length = std::strlen(request);
    ssize_t sent = send(fd, request, length, MSG_NOSIGNAL);
    if (sent >= 0 && static_cast<std::size_t>(sent) != length) {
        errno = EIO;
    }
    return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

// Sends `request` to the running instance. It may still be starting and not yet listen, hence
// the retries. 0, or the errno of the failure.
int SendToRunningInstance(const std::string& path, const char* request) {
    const auto deadline = std::chrono::steady_clock::now() + kRaiseRetryPeriod;
    for (;;) {
        UniqueFd fd(ConnectTo(path));
        if (fd.Get() >= 0) {
            return SendRequest(fd.Get(), request) ? 0 : errno;
        }
        const int error = errno;
        const bool notListeningYet = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
        if (!notListeningYet || std::chrono::steady_clock::now() >= deadline) {
            return error;
        }
        std::this_thread::sleep_for(kRaiseRetryPause);
    }
}

// Asks the running instance to show its window. A failure is written to standard error: the
// refused start has no log.
void RequestRaise(const std::string& key) {
    const std::string path = InstanceRaiseSocketPath(key);
    if (const int error = SendToRunningInstance(path, kRaiseRequest)) {
        ReportToStderr("RestoreIfRunning",
                       "cannot ask the running instance at " + path + " to show its window", error);
    }
}

// The guard's state for the life of the process. Its destructor is the safety net that gives
// the slot back on a normal exit that skipped FinalizeInstanceGuard.
class TGuardState {
  public:
    ~TGuardState() { Finalize(); }

    bool Holds() const { return Fd >= 0; }
    void Finalize();

    int Fd = -1;
    TInstanceInfo* Record = nullptr;
    std::string Name;
    bool InstanceCounted = false;

  private:
    void GiveSlotBack();
    void RemoveNameWhenLast();
};

constexpr const char* kFinalizeOperation = "FinalizeInstanceGuard";

// Runs with the mutex held: the last holder removes the name, so that nothing stays in /dev/shm.
void TGuardState::RemoveNameWhenLast() {
    bool othersHoldIt = true;
    if (int error = OtherHoldsMarker(Fd, othersHoldIt)) {
        ReportToStderr(kFinalizeOperation, "cannot test the holders of " + Name, error);
        return;
    }
    if (othersHoldIt) {
        return;
    }
    bool linked = false;
    if (int error = IsLinkedUnder(Fd, Name, linked)) {
        ReportToStderr(kFinalizeOperation, "cannot find " + Name, error);
        return;
    }
    if (linked && shm_unlink(Name.c_str()) != 0) {
        ReportToStderr(kFinalizeOperation, "cannot remove " + Name, errno);
    }
}

void TGuardState::GiveSlotBack() {
    if (int error = LockMutex(Fd)) {
        ReportToStderr(kFinalizeOperation, "cannot lock " + Name, error);
        return;
    }
    if (InstanceCounted) {
        Record->InstanceCount -= 1;
    }
    RemoveNameWhenLast();
    // Closing the descriptor afterwards drops the mutex as well; unlocking first keeps it short.
    if (int error = UnlockMutex(Fd)) {
        ReportToStderr(kFinalizeOperation, "cannot unlock " + Name, error);
    }
}

void TGuardState::Finalize() {
    if (!Holds()) {
        return;
    }
    GiveSlotBack();
    Unmap(Record, Name, kFinalizeOperation);
    if (::close(Fd) != 0) {
        ReportToStderr(kFinalizeOperation, "cannot close " + Name, errno);
    }
    Fd = -1;
    Record = nullptr;
    Name.clear();
    InstanceCounted = false;
}

TGuardState Guard;
TInstanceRaiseListener* ActiveListener = nullptr;

enum class Decision { Admitted, Refused, Retry };

// Runs with the mutex held on `fd`. An admitted start keeps `fd` and the view in Guard.
Decision Decide(UniqueFd& fd, const std::string& name, std::uint32_t WindowHandle,
                int MaxInstances) {
    static constexpr const char* kOperation = "RestoreIfRunning";
    bool linked = false;
    if (int error = IsLinkedUnder(fd.Get(), name, linked)) {
        throw SystemError(error, "Cannot find the single-instance record " + name);
    }
    if (!linked) {
        return Decision::Retry;
    }
    bool othersHoldIt = false;
    if (int error = OtherHoldsMarker(fd.Get(), othersHoldIt)) {
        throw SystemError(error, "Cannot test the holders of " + name);
    }
    TInstanceInfo* record = MapRecord(fd.Get(), name);
    if (othersHoldIt && record->InstanceCount >= MaxInstances) {
        Unmap(record, name, kOperation);
        return Decision::Refused;
    }
    if (int error = HoldMarker(fd.Get())) {
        Unmap(record, name, kOperation);
        throw SystemError(error, "Cannot mark the single-instance record " + name);
    }
    const TInstanceInfo before = *record;
    record->WindowHandle = WindowHandle;
    record->InstanceCount = othersHoldIt ? record->InstanceCount + 1 : 1;
    if (int error = UnlockMutex(fd.Get())) {
        // This start fails, so it must not stay counted; the mutex is still held here.
        *record = before;
        Unmap(record, name, kOperation);
        throw SystemError(error, "Cannot unlock the single-instance record " + name);
    }
    Guard.Fd = fd.Release();
    Guard.Record = record;
    Guard.Name = name;
    Guard.InstanceCounted = true;
    return Decision::Admitted;
}

bool PeerIsThisUser(qintptr socketDescriptor) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) !=
        0) {
        return false;
    }
    return peer.uid == geteuid();
}

// Makes room for listening at `path`: a socket there that nobody accepts on was left by a killed
// instance. Returns an empty text or what is wrong.
QString RemoveStaleSocket(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? QString()
                               : QFile::decodeName(path.c_str()) + QStringLiteral(": ") +
                                     QString::fromLocal8Bit(std::strerror(errno));
    }
    const QString where = QFile::decodeName(path.c_str());
    if (!S_ISSOCK(info.st_mode)) {
        return where + QStringLiteral(" exists and is not a socket");
    }
    UniqueFd live(ConnectTo(path));
    if (live.Get() >= 0) {
        return QStringLiteral("another process listens on ") + where;
    }
    if (errno != ECONNREFUSED) {
        return where + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return where + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

}  // namespace

bool RestoreIfRunning(std::uint32_t WindowHandle, int MaxInstances) {
    if (Guard.Holds()) {
        throw std::logic_error("RestoreIfRunning: this process holds an instance slot already");
    }
    const std::string key = InstanceKeyOf(platform::ExecutablePath());
    const std::string name = InstanceSectionName(key);
    for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
        UniqueFd fd;
        OpenResult opened = OpenRecord(name, fd);
        if (opened == OpenResult::Vanished) {
            continue;
        }
        if (opened == OpenResult::Unopenable) {
            Guard.InstanceCounted = false;
            return true;
        }
        if (int error = LockMutex(fd.Get())) {
            throw SystemError(error, "Cannot lock the single-instance record " + name);
        }
        Decision decision = Decide(fd, name, WindowHandle, MaxInstances);
        if (decision == Decision::Admitted) {
            return false;
        }
        if (decision == Decision::Refused) {
            // Drop the descriptor, and with it the mutex, before waiting on the other instance.
            fd.Reset();
            Guard.InstanceCounted = false;
            RequestRaise(key);
            return true;
        }
    }
    throw SystemError(EAGAIN, "The single-instance record " + name + " keeps vanishing");
}

void FinalizeInstanceGuard() {
    if (ActiveListener) {
        ActiveListener->Close();
    }
    Guard.Finalize();
}

std::string InstanceKeyOf(const std::string& ExecutablePath) {
    std::string key;
    for (char c : ExecutablePath) {
        if (c != '/') {
            key += c;
        }
    }
    return key;
}

std::string InstanceSectionName(const std::string& Key) {
    // glibc refuses names of NAME_MAX characters or more, not counting the leading slash.
    constexpr std::size_t kMaxLength = NAME_MAX - 1;
    std::string name = Key + UserSuffix();
    if (name.size() > kMaxLength) {
        const std::string tail = "-" + HashHex(Key, 32) + UserSuffix();
        name = Key.substr(0, kMaxLength - tail.size()) + tail;
    }
    return "/" + name;
}

std::string InstanceRaiseSocketPath(const std::string& Key) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtimeDir && runtimeDir[0] == '/'
                             ? std::string(runtimeDir)
                             : QFile::encodeName(QDir::tempPath()).toStdString();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + "PodManager-" + HashHex(Key, 16) + UserSuffix();
}

TQuitRequest RequestQuit() {
    const std::string key = InstanceKeyOf(platform::ExecutablePath());
    const std::optional<std::int32_t> count = InstanceCountOf(key);
    if (!count || *count < 1) {
        return TQuitRequest::NotRunning;
    }
    const std::string path = InstanceRaiseSocketPath(key);
    if (const int error = SendToRunningInstance(path, kQuitRequest)) {
        ReportToStderr("RequestQuit", "cannot ask the running instance at " + path + " to end",
                       error);
        return TQuitRequest::Failed;
    }
    return TQuitRequest::Sent;
}

std::optional<std::int32_t> InstanceCountOf(const std::string& Key) {
    const std::string name = InstanceSectionName(Key);
    UniqueFd fd(shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (fd.Get() < 0) {
        return std::nullopt;
    }
    if (SetLock(fd.Get(), F_RDLCK, kMutexByte, true) != 0) {
        return std::nullopt;
    }
    TInstanceInfo record{};
    ssize_t got = pread(fd.Get(), &record, sizeof(record), 0);
    if (got != static_cast<ssize_t>(sizeof(record))) {
        return std::nullopt;
    }
    return record.InstanceCount;
}

namespace {

// One accepted connection: the first line decides, then the listener hangs up. A client that
// never finishes its line must not keep the connection forever.
class TRaiseConnection : public QObject {
  public:
    TRaiseConnection(int Fd, TInstanceRaiseListener& Listener,
                     std::function<void(const QByteArray&)> OnLine)
        : QObject(&Listener),
          FFd(Fd),
          FNotifier(Fd, QSocketNotifier::Read, this),
          FOnLine(std::move(OnLine)) {
        connect(&FNotifier, &QSocketNotifier::activated, this, &TRaiseConnection::Read);
        QTimer::singleShot(kRequestTimeoutMs, this, &TRaiseConnection::HangUp);
        Read();
    }
    ~TRaiseConnection() override { ::close(FFd); }
    TRaiseConnection(const TRaiseConnection&) = delete;
    TRaiseConnection& operator=(const TRaiseConnection&) = delete;

  private:
    void Read() {
        char chunk[kMaxRequestLength + 1];
        for (;;) {
            const ssize_t got = ::read(FFd, chunk, sizeof chunk);
            if (got > 0) {
                FPending.append(chunk, got);
                if (const qsizetype end = FPending.indexOf('\n'); end >= 0) {
                    const QByteArray line = FPending.left(end + 1);
                    HangUp();
                    FOnLine(line);
                    return;
                }
                if (FPending.size() > kMaxRequestLength) {
                    qWarning("TInstanceRaiseListener - dropped an overlong request");
                    HangUp();
                    return;
                }
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;  // the rest of the line comes later
            }
            HangUp();  // the client went, or the connection broke
            return;
        }
    }
    void HangUp() {
        FNotifier.setEnabled(false);
        deleteLater();
    }

    int FFd;
    QSocketNotifier FNotifier;
    std::function<void(const QByteArray&)> FOnLine;
    QByteArray FPending;
};

// Binds in a private folder beside `path` and renames the socket into place, so that it is
// never reachable by other users, not even for a moment. The listening descriptor, or -1 with
// the reason in `error`.
int ListenAt(const std::string& path, QString& error) {
    const auto fail = [&error, &path](const char* what) {
        error = QFile::decodeName(path.c_str()) + QStringLiteral(": ") + QLatin1String(what) +
                QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    };
    std::string folder = path.substr(0, path.rfind('/') + 1) + "PodManager-listen-XXXXXX";
    if (!mkdtemp(folder.data())) {
        return fail("cannot make a private folder");
    }
    const std::string bound = folder + "/socket";
    sockaddr_un address;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int result = -1;
    if (!FillSocketAddress(bound, address)) {
        errno = ENAMETOOLONG;
        fail("cannot bind");
    } else if (fd.Get() < 0) {
        fail("cannot make a socket");
    } else if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        fail("cannot bind");
    } else if (chmod(bound.c_str(), 0600) != 0 || listen(fd.Get(), SOMAXCONN) != 0) {
        fail("cannot listen");
    } else if (rename(bound.c_str(), path.c_str()) != 0) {
        fail("cannot put the socket in place");
    } else {
        result = fd.Release();
    }
    const int saved = errno;
    // Only the folder and a socket never put in place: both are ours alone.
    static_cast<void>(unlink(bound.c_str()));
    static_cast<void>(rmdir(folder.c_str()));
    errno = saved;
    return result;
}

}  // namespace

TInstanceRaiseListener::TInstanceRaiseListener(QObject* parent) : QObject(parent) {}

TInstanceRaiseListener::~TInstanceRaiseListener() {
    Close();
}

bool TInstanceRaiseListener::Listen() {
    if (FListenFd >= 0) {
        return true;
    }
    if (ActiveListener) {
        FErrorString = QStringLiteral("another raise listener of this process is listening");
        return false;
    }
    std::string path;
    try {
        path = InstanceRaiseSocketPath(InstanceKeyOf(platform::ExecutablePath()));
    } catch (const std::system_error& error) {
        FErrorString = QString::fromLocal8Bit(error.what());
        return false;
    }
    FErrorString = RemoveStaleSocket(path);
    if (!FErrorString.isEmpty()) {
        return false;
    }
    FListenFd = ListenAt(path, FErrorString);
    if (FListenFd < 0) {
        return false;
    }
    FPath = path;
    FNotifier = std::make_unique<QSocketNotifier>(FListenFd, QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this,
            &TInstanceRaiseListener::AcceptPendingConnections);
    ActiveListener = this;
    return true;
}

void TInstanceRaiseListener::Close() {
    if (ActiveListener == this) {
        ActiveListener = nullptr;
    }
    if (FListenFd < 0) {
        return;
    }
    FNotifier.reset();
    ::close(FListenFd);
    FListenFd = -1;
    // The socket file goes with the listener; another instance may have taken the place since.
    if (unlink(FPath.c_str()) != 0 && errno != ENOENT) {
        ReportToStderr("TInstanceRaiseListener", "cannot remove " + FPath, errno);
    }
}

void TInstanceRaiseListener::AcceptPendingConnections() {
    for (;;) {
        UniqueFd socket(accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (socket.Get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ReportToStderr("TInstanceRaiseListener", "cannot accept a connection", errno);
            }
            return;
        }
        if (!PeerIsThisUser(socket.Get())) {
            qWarning("TInstanceRaiseListener - refused a connection of another user");
            continue;
        }
        new TRaiseConnection(socket.Release(), *this, [this](const QByteArray& line) {
            if (line == kRaiseRequest) {
                emit raiseRequested();
            } else if (line == kQuitRequest) {
                emit quitRequested();
            } else {
                qWarning("TInstanceRaiseListener - dropped an unknown request");
            }
        });
    }
}
