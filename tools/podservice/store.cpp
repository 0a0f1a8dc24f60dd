#include "tools/podservice/store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace podservice {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// The page cache of each connection, in KiB (SQLite's default is 2000). The service keeps a
// connection per worker, and each cache is dropped whenever another connection has written,
// so a large one buys nothing but memory; the kernel caches the file anyway.
constexpr int kCacheKiB = 256;

// The message is the connection's latest error, so this has to be called before anything else uses
// the connection. A null db means that SQLite could not even allocate the handle.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw StoreError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// The file holds password hashes: it is created readable by its owner only. SQLite gives its
// -wal and -shm files the same mode. An existing file is only looked at, never opened here:
// closing any descriptor of the file would drop the locks that this process's open
// connections hold on it, and they would then write over each other.
void CreateFileIfMissing(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return;
    if (errno != ENOENT)
        throw StoreError("cannot use " + path + ": " + std::strerror(errno));
    // O_EXCL makes creation a single step. If another process creates the file after the stat
    // above, EEXIST counts as success, since the file is then there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
        throw StoreError("cannot create " + path + ": " + std::strerror(errno));
    if (fd >= 0)
        ::close(fd);  // new: no connection can hold locks on it yet
}

// Only a missing file raises MissingDatabase, so a caller can tell "not set up yet" from a file
// that is there but cannot be used.
void RequireFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            throw MissingDatabase(path + " does not exist");
        throw StoreError("cannot open " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        throw StoreError("cannot open " + path + ": not a regular file");
    // Write access is asked for here because SQLite falls back to read-only on a write-protected
    // file, and the trouble would otherwise appear only at a later write.
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        throw StoreError("cannot open " + path + ": " + std::strerror(errno));
}

}  // namespace

// One prepared statement, finalized when it goes out of scope, which must be before the connection
// closes. Parameters count from 1 and columns from 0. Bind returns the statement so that calls can
// be chained into Step or Run.
class Store::Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // On failure SQLite leaves stmt_ null, so nothing leaks although the destructor does not
        // run for a constructor that throws.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            Fail(db, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result
        // of UtcTimestamp() may be bound.
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // True while a row is there.
    bool Step() {
        // A lock still held by another connection after the busy timeout also ends in Fail.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(db_, "step");
    }
    void Run() {
        while (Step()) {
        }
    }
    // Ready to run again with new values; the previous run's error was already raised.
    void Reset() {
        // sqlite3_reset returns the last run's error once more, hence the ignored result. Clearing
        // the bindings sets them to NULL, so a value forgotten in the next round cannot silently
        // repeat the previous row's.
        static_cast<void>(sqlite3_reset(stmt_));
        Check(sqlite3_clear_bindings(stmt_));
    }
    std::string Text(int column) {
        // The text is fetched before its size, because fetching may convert the value and the size
        // must be that of the converted form. SQLite owns the pointer and may drop it at the next
        // step, so the string is copied. NULL becomes an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text,
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK)
            Fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

Store::Store(const std::string& path, Open open) {
    if (open == Open::CreateIfMissing)
        CreateFileIfMissing(path);
    else
        RequireFile(path);
    // Without SQLITE_OPEN_CREATE the file has to exist by now, which both branches above see to.
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use one
    // Store at the same time.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // A failed open usually still hands back a handle that carries the message and has to be
        // closed; the message is copied first because closing frees it.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    // The destructor does not run when a constructor throws, so the connection is closed here by
    // hand.
    try {
        if (sqlite3_busy_timeout(db_, kBusyTimeoutMs) != SQLITE_OK)
            Fail(db_, "busy timeout");
        // A negative cache_size is a size in KiB; a positive one would count pages.
        Execute(("PRAGMA cache_size=-" + std::to_string(kCacheKiB)).c_str());
        // With a write-ahead log, readers go on while another connection writes.
        Execute("PRAGMA journal_mode=WAL");
        // SQLite leaves foreign keys unenforced unless each connection turns them on; without this
        // the REFERENCES clauses would have no effect.
        Execute("PRAGMA foreign_keys=ON");
        CreateSchema();
    } catch (const StoreError& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        // SQLite's words ("file is not a database") do not say which file.
        throw StoreError("cannot use " + path + " as the database: " + e.what());
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Store::~Store() {
    sqlite3_close(db_);
}

// For SQL without parameters; the text may hold several statements, as the schema does, and rows
// are discarded. SQLite allocates the error text, so it is copied before being freed.
void Store::Execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StoreError(message);
    }
}

// Runs at every open. IF NOT EXISTS leaves an existing table exactly as it is, so a column changed
// here does not reach files that already have the table. The keys carry the rules the upserts rely
// on: one owner per serial, one upload per serial and day, one fault per operation. The seq of a
// message records the order of first insertion.
void Store::CreateSchema() {
    Execute(R"(
CREATE TABLE IF NOT EXISTS accounts(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
    serial TEXT PRIMARY KEY,
    model TEXT NOT NULL,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    device_name TEXT NOT NULL,
    paired_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS uploads(
    serial TEXT NOT NULL REFERENCES devices(serial),
    day TEXT NOT NULL,
    from_date TEXT NOT NULL,
    to_date TEXT NOT NULL,
    data TEXT NOT NULL,
    pm_version TEXT NOT NULL,
    uploaded_at TEXT NOT NULL,
    PRIMARY KEY(serial, day));
CREATE TABLE IF NOT EXISTS messages(
    seq INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    text TEXT NOT NULL,
    serial TEXT NOT NULL,
    model TEXT NOT NULL,
    version TEXT NOT NULL,
    date_sent TEXT NOT NULL,
    remind TEXT NOT NULL,
    kind TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS faults(
    operation TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    arg TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
    id_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    csrf TEXT NOT NULL,
    expires_at INTEGER NOT NULL);
)");
}

// Returns false when the name is taken. The UNIQUE column still has the last word: if another
// connection adds the name after the lookup, the insert raises StoreError instead of making a
// second account.
bool Store::AddAccount(const std::string& name, const std::string& passwordHash) {
    Statement find(db_, "SELECT 1 FROM accounts WHERE name = ?1");
    if (find.Bind(1, name).Step())
        return false;
    Statement insert(db_,
                     "INSERT INTO accounts(name, password_hash, created_at) VALUES(?1, ?2, ?3)");
    insert.Bind(1, name).Bind(2, passwordHash).Bind(3, UtcTimestamp()).Run();
    return true;
}

namespace {
// The readers take columns by position, so each must list its fields in the order of the matching
// SELECT below; change the two together.
template <class S>
Account ReadAccount(S& s) {
    return Account{s.Int(0), s.Text(1), s.Text(2), s.Text(3)};
}
template <class S>
Device ReadDevice(S& s) {
    return Device{s.Text(0), s.Text(1), s.Int(2), s.Text(3), s.Text(4)};
}
template <class S>
StoredDay ReadDay(S& s) {
    return StoredDay{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6)};
}
// The trailing space matters: callers append "WHERE" or "ORDER BY" directly.
constexpr const char* kAccountColumns = "SELECT id, name, password_hash, created_at FROM accounts ";
constexpr const char* kDeviceColumns =
    "SELECT serial, model, account_id, device_name, paired_at FROM devices ";
constexpr const char* kDayColumns =
    "SELECT serial, day, from_date, to_date, data, pm_version, uploaded_at FROM uploads ";
}  // namespace

std::optional<Account> Store::FindAccount(const std::string& name) {
    Statement s(db_, (std::string(kAccountColumns) + "WHERE name = ?1").c_str());
    if (!s.Bind(1, name).Step())
        return std::nullopt;
    return ReadAccount(s);
}

std::optional<Account> Store::AccountById(std::int64_t id) {
    Statement s(db_, (std::string(kAccountColumns) + "WHERE id = ?1").c_str());
    if (!s.Bind(1, id).Step())
        return std::nullopt;
    return ReadAccount(s);
}

std::vector<Account> Store::Accounts() {
    Statement s(db_, (std::string(kAccountColumns) + "ORDER BY id").c_str());
    std::vector<Account> all;
    while (s.Step())
        all.push_back(ReadAccount(s));
    return all;
}

std::optional<Device> Store::FindDevice(const std::string& serial) {
    Statement s(db_, (std::string(kDeviceColumns) + "WHERE serial = ?1").c_str());
    if (!s.Bind(1, serial).Step())
        return std::nullopt;
    return ReadDevice(s);
}

// Pairs a new device or refreshes one the same account already has. If account 1 holds a serial,
// pairing it again for account 1 updates one row and gives true; for account 2 the WHERE fails, no
// row changes and the result is false. An account id that does not exist breaks the foreign key
// and raises StoreError.
bool Store::PairDevice(const Device& device) {
    const auto lock = LockForWrite();
    Statement s(db_,
                "INSERT INTO devices(serial, model, account_id, device_name, paired_at) "
                "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(serial) DO UPDATE SET "
                "model = excluded.model, device_name = excluded.device_name, "
                "paired_at = excluded.paired_at WHERE account_id = excluded.account_id");
    // The time is taken here, not from the device passed in. No other write may come between this
    // run and sqlite3_changes, which reports on the connection's latest one.
    s.Bind(1, device.serial)
        .Bind(2, device.model)
        .Bind(3, device.accountId)
        .Bind(4, device.deviceName)
        .Bind(5, UtcTimestamp())
        .Run();
    // The update's WHERE leaves a device of another account unchanged: no row changed.
    return sqlite3_changes(db_) == 1;
}

// SQLite switches autocommit off at BEGIN and on again at COMMIT or ROLLBACK.
bool Store::InTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

std::vector<Device> Store::Devices() {
    Statement s(db_, (std::string(kDeviceColumns) + "ORDER BY serial").c_str());
    std::vector<Device> all;
    while (s.Step())
        all.push_back(ReadDevice(s));
    return all;
}

std::vector<Device> Store::DevicesOf(std::int64_t accountId) {
    Statement s(db_,
                (std::string(kDeviceColumns) + "WHERE account_id = ?1 ORDER BY serial").c_str());
    s.Bind(1, accountId);
    std::vector<Device> all;
    while (s.Step())
        all.push_back(ReadDevice(s));
    return all;
}

// Stores all the days or none: a serial without a device breaks the foreign key and undoes the
// whole call. A day that is already stored is replaced by the new upload.
void Store::StoreDays(const std::vector<StoredDay>& days) {
    const auto lock = LockForWrite();
    // Stays outside the try, since a BEGIN that fails leaves nothing to roll back. IMMEDIATE does
    // any waiting for the write lock here, before work has been done.
    Execute("BEGIN IMMEDIATE");
    try {
        // One timestamp for the whole call, so days uploaded together can be recognised as such.
        const std::string now = UtcTimestamp();
        // Prepared once for all the days of the upload.
        Statement s(db_,
                    "INSERT INTO uploads(serial, day, from_date, to_date, data, pm_version, "
                    "uploaded_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                    "ON CONFLICT(serial, day) DO UPDATE SET from_date = excluded.from_date, "
                    "to_date = excluded.to_date, data = excluded.data, "
                    "pm_version = excluded.pm_version, uploaded_at = excluded.uploaded_at");
        for (const StoredDay& day : days) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset; on
            // the first day this changes nothing.
            s.Reset();
            s.Bind(1, day.serial)
                .Bind(2, day.day)
                .Bind(3, day.fromDate)
                .Bind(4, day.toDate)
                .Bind(5, day.data)
                .Bind(6, day.pmVersion)
                .Bind(7, now)
                .Run();
        }
        Execute("COMMIT");
    } catch (...) {
        // Called directly rather than through Execute, so that a failing rollback, for instance
        // when SQLite has already rolled back, cannot replace the exception being passed on.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<StoredDay> Store::DaysOf(const std::string& serial) {
    Statement s(db_, (std::string(kDayColumns) + "WHERE serial = ?1 ORDER BY day").c_str());
    s.Bind(1, serial);
    std::vector<StoredDay> all;
    while (s.Step())
        all.push_back(ReadDay(s));
    return all;
}

// The inner query picks the last days, the outer one puts them back in ascending order. With days
// 01 to 05 and a count of 2, the inner gives 05, 04 and the result is 04, 05. A count of 0 gives
// none, and SQLite takes a negative LIMIT as no limit.
std::vector<StoredDay> Store::LatestDaysOf(const std::string& serial, std::int64_t count) {
    Statement s(db_, ("SELECT * FROM (" + std::string(kDayColumns) +
                      "WHERE serial = ?1 ORDER BY day DESC LIMIT ?2) ORDER BY day")
                         .c_str());
    s.Bind(1, serial).Bind(2, count);
    std::vector<StoredDay> all;
    while (s.Step())
        all.push_back(ReadDay(s));
    return all;
}

std::int64_t Store::DayCountOf(const std::string& serial) {
    Statement s(db_, "SELECT COUNT(*) FROM uploads WHERE serial = ?1");
    // COUNT yields a row even for an unknown serial, so the result of Step needs no check.
    s.Bind(1, serial).Step();
    return s.Int(0);
}

std::vector<StoredDay> Store::AllDays() {
    Statement s(db_, (std::string(kDayColumns) + "ORDER BY serial, day").c_str());
    std::vector<StoredDay> all;
    while (s.Step())
        all.push_back(ReadDay(s));
    return all;
}

// Returns true when a message with this id was replaced. That is looked up beforehand, because an
// insert and an update both count as one changed row. An update leaves seq alone, so an edited
// message keeps its place in Messages().
bool Store::PutMessage(const Message& m) {
    Statement find(db_, "SELECT 1 FROM messages WHERE id = ?1");
    const bool exists = find.Bind(1, m.id).Step();
    Statement s(db_,
                "INSERT INTO messages(id, text, serial, model, version, date_sent, remind, kind) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET "
                "text = excluded.text, serial = excluded.serial, model = excluded.model, "
                "version = excluded.version, date_sent = excluded.date_sent, "
                "remind = excluded.remind, kind = excluded.kind");
    s.Bind(1, m.id)
        .Bind(2, m.text)
        .Bind(3, m.serial)
        .Bind(4, m.model)
        .Bind(5, m.version)
        .Bind(6, m.dateSent)
        .Bind(7, m.remind)
        .Bind(8, m.kind)
        .Run();
    return exists;
}

std::vector<Message> Store::Messages() {
    Statement s(db_,
                "SELECT id, text, serial, model, version, date_sent, remind, kind FROM messages "
                "ORDER BY seq");
    std::vector<Message> all;
    while (s.Step()) {
        all.push_back(Message{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5),
                              s.Text(6), s.Text(7)});
    }
    return all;
}

void Store::SetFault(const Fault& fault) {
    Statement s(db_,
                "INSERT INTO faults(operation, kind, arg) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(operation) DO UPDATE SET kind = excluded.kind, arg = excluded.arg");
    s.Bind(1, fault.operation).Bind(2, fault.kind).Bind(3, fault.arg).Run();
}

// Clearing an operation that has no fault deletes nothing and is not an error.
void Store::ClearFault(const std::string& operation) {
    Statement s(db_, "DELETE FROM faults WHERE operation = ?1");
    s.Bind(1, operation).Run();
}

std::optional<Fault> Store::FaultFor(const std::string& operation) {
    Statement s(db_, "SELECT operation, kind, arg FROM faults WHERE operation = ?1");
    if (!s.Bind(1, operation).Step())
        return std::nullopt;
    return Fault{s.Text(0), s.Text(1), s.Text(2)};
}

std::vector<Fault> Store::Faults() {
    Statement s(db_, "SELECT operation, kind, arg FROM faults ORDER BY operation");
    std::vector<Fault> all;
    while (s.Step())
        all.push_back(Fault{s.Text(0), s.Text(1), s.Text(2)});
    return all;
}

// nullopt means the key was never set; a key set to an empty string gives an empty string.
std::optional<std::string> Store::Setting(const std::string& key) {
    Statement s(db_, "SELECT value FROM settings WHERE key = ?1");
    if (!s.Bind(1, key).Step())
        return std::nullopt;
    return s.Text(0);
}

// TakeNextSerial calls this inside its own transaction, so it must not start one itself: SQLite
// does not nest BEGIN.
void Store::SetSetting(const std::string& key, const std::string& value) {
    Statement s(db_,
                "INSERT INTO settings(key, value) VALUES(?1, ?2) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s.Bind(1, key).Bind(2, value).Run();
}

std::vector<std::pair<std::string, std::string>> Store::Settings() {
    Statement s(db_, "SELECT key, value FROM settings ORDER BY key");
    std::vector<std::pair<std::string, std::string>> all;
    while (s.Step())
        all.emplace_back(s.Text(0), s.Text(1));
    return all;
}

// The setting holds the next number to issue, and firstValue counts only while there is no such
// setting. With 100 and 101 as the limits, the calls give 100 and store 101, give 101 and store
// 102, then give nullopt because 102 is past the maximum.
std::optional<std::int64_t> Store::TakeNextSerial(std::int64_t firstValue, std::int64_t maxValue) {
    const auto lock = LockForWrite();
    // IMMEDIATE takes the write lock first, so two services on one file never issue a number twice.
    Execute("BEGIN IMMEDIATE");
    try {
        std::int64_t next = firstValue;
        {
            // The inner block finalizes the query before the write and the COMMIT, so its
            // unfinished read does not linger.
            Statement s(db_, "SELECT value FROM settings WHERE key = 'next-serial'");
            // Text that is not a number makes stoll throw; the handler below rolls back and passes
            // that exception on unchanged.
            if (s.Step())
                next = std::stoll(s.Text(0));
        }
        if (next > maxValue) {
            // Nothing was written; this only ends the transaction and releases the write lock.
            Execute("COMMIT");
            return std::nullopt;
        }
        // The number counts as used once this is committed, even if the caller then does nothing
        // with it, so gaps can occur but no repeats.
        SetSetting("next-serial", std::to_string(next + 1));
        Execute("COMMIT");
        return next;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Store::CreateSession(const std::string& idHash, std::int64_t accountId,
                          const std::string& csrf, std::int64_t expiresAt) {
    const auto lock = LockForWrite();
    // Expired rows are removed only when a new session is made, so they may linger and FindSession
    // has to check the time itself. Both use the same boundary: a session with expires_at 1000 is
    // over at 1000.
    Execute("DELETE FROM sessions WHERE expires_at <= CAST(strftime('%s', 'now') AS INTEGER)");
    Statement s(
        db_, "INSERT INTO sessions(id_hash, account_id, csrf, expires_at) VALUES(?1, ?2, ?3, ?4)");
    s.Bind(1, idHash).Bind(2, accountId).Bind(3, csrf).Bind(4, expiresAt).Run();
}

// now must be in Unix seconds, the unit the cleanup in CreateSession compares expires_at with. An
// unknown session and an expired one both give nullopt.
std::optional<Session> Store::FindSession(const std::string& idHash, std::int64_t now) {
    Statement s(db_,
                "SELECT account_id, csrf FROM sessions WHERE id_hash = ?1 AND expires_at > ?2");
    if (!s.Bind(1, idHash).Bind(2, now).Step())
        return std::nullopt;
    return Session{s.Int(0), s.Text(1)};
}

void Store::DeleteSession(const std::string& idHash) {
    const auto lock = LockForWrite();
    Statement s(db_, "DELETE FROM sessions WHERE id_hash = ?1");
    s.Bind(1, idHash).Run();
}

std::string UtcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    // gmtime_r fills the caller's own struct, whereas gmtime shares one buffer between threads.
    gmtime_r(&now, &tm);
    char text[32];
    // Gives text such as "2024-01-02T03:04:05Z", 20 characters and the terminator, which fits the
    // buffer. With its fixed width and the year first, sorting it as text sorts by time.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace podservice
