#pragma once

// The service's storage: one SQLite file in WAL mode. The service keeps one connection per
// worker and each command opens its own; every request reads what is committed, so the
// command-line tools can change faults and messages while the service runs.
// Every statement is prepared with bound values; no SQL text is ever built from outside input.

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace podservice {

class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The database file is not there, and the store was asked not to create it.
class MissingDatabase : public StoreError {
  public:
    using StoreError::StoreError;
};

struct Account {
    std::int64_t id = 0;
    std::string name;
    std::string passwordHash;  // Argon2id string; never printed or sent
    std::string createdAt;
};

struct Device {
    std::string serial;
    std::string model;
    std::int64_t accountId = 0;
    std::string deviceName;
    std::string pairedAt;
};

// One uploaded day, keyed by serial and calendar day (yyyy-mm-dd).
struct StoredDay {
    std::string serial;
    std::string day;
    std::string fromDate;
    std::string toDate;
    std::string data;  // the Base64 text as uploaded
    std::string pmVersion;
    std::string uploadedAt;
};

struct Message {
    std::string id;
    std::string text;
    std::string serial;  // empty: for every device
    std::string model;   // empty: for every model
    std::string version = "0.0.0.0";
    std::string dateSent;  // free text in the client's short date format, or empty
    std::string remind = "0";
    std::string kind = "0";
};

struct Fault {
    std::string operation;
    std::string kind;
    std::string arg;
};

struct Session {
    std::int64_t accountId = 0;
    std::string csrf;
};

class Store {
  public:
    enum class Open {
        CreateIfMissing,  // with mode 0600: `podservice serve` and the tests' services
        ExistingOnly,     // throws MissingDatabase when the file is not there
    };
    // Opens the database and makes its tables where they are missing.
    explicit Store(const std::string& path, Open open = Open::CreateIfMissing);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // False when an account of that name exists already.
    bool AddAccount(const std::string& name, const std::string& passwordHash);
    std::optional<Account> FindAccount(const std::string& name);
    std::optional<Account> AccountById(std::int64_t id);
    std::vector<Account> Accounts();

    std::optional<Device> FindDevice(const std::string& serial);
    // Pairs the device with the account, or renews the pairing with the same account: true.
    // False when another account holds it. One statement decides, so of two accounts pairing
    // one serial at once exactly one wins.
    bool PairDevice(const Device& device);
    std::vector<Device> Devices();
    std::vector<Device> DevicesOf(std::int64_t accountId);

    // Stores all days in one transaction; a day already stored for the serial is replaced.
    void StoreDays(const std::vector<StoredDay>& days);
    std::vector<StoredDay> DaysOf(const std::string& serial);
    // The newest `count` days of the serial, oldest first, and how many it has in all.
    std::vector<StoredDay> LatestDaysOf(const std::string& serial, std::int64_t count);
    std::int64_t DayCountOf(const std::string& serial);
    std::vector<StoredDay> AllDays();

    // True when a message of that id was replaced.
    bool PutMessage(const Message& message);
    std::vector<Message> Messages();

    void SetFault(const Fault& fault);
    void ClearFault(const std::string& operation);
    std::optional<Fault> FaultFor(const std::string& operation);
    std::vector<Fault> Faults();

    std::optional<std::string> Setting(const std::string& key);
    void SetSetting(const std::string& key, const std::string& value);
    std::vector<std::pair<std::string, std::string>> Settings();

    // Takes the next number of the counter "next-serial" (starting at firstValue) and advances
    // it, atomically across processes; nullopt once the counter has passed maxValue.
    std::optional<std::int64_t> TakeNextSerial(std::int64_t firstValue, std::int64_t maxValue);

    void CreateSession(const std::string& idHash, std::int64_t accountId, const std::string& csrf,
                       std::int64_t expiresAt);
    std::optional<Session> FindSession(const std::string& idHash, std::int64_t now);
    void DeleteSession(const std::string& idHash);

    // True while a transaction is open (a failed one that was not rolled back).
    bool InTransaction() const;
    // The writes of the service's requests take this lock first, so connections of one process
    // queue for each other instead of sleeping in SQLite's busy handler.
    void SerialiseWritesWith(std::mutex& lock) { writeLock_ = &lock; }

  private:
    class Statement;
    void Execute(const char* sql);
    void CreateSchema();

    // Held for one write of a request, when a lock is shared.
    std::unique_lock<std::mutex> LockForWrite() {
        return writeLock_ ? std::unique_lock<std::mutex>(*writeLock_)
                          : std::unique_lock<std::mutex>();
    }

    sqlite3* db_ = nullptr;
    std::mutex* writeLock_ = nullptr;
};

// UTC time of now as "yyyy-mm-ddThh:mm:ssZ".
std::string UtcTimestamp();

}  // namespace podservice
