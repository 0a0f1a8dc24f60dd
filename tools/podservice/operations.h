#pragma once

// The six operations of the service: what each answers over the state in the store.

#include "tools/podservice/soap.h"
#include "tools/podservice/store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace podservice {

inline constexpr std::array<const char*, 6> kOperations = {
    "device_vXCheckDeviceSerialNumber", "device_vXGeneratePodSerialNumber",
    "device_vXUploadDeciveData",        "device_vXPairDevice",
    "device_vXConnectionTest",          "device_vXGetMessages",
};

bool IsOperation(const std::string& name);

struct ServiceConfig {
    std::string siteId = "1";
};

// Settings of the store that change the answers.
inline constexpr const char* kSerialGenerationSetting = "serial-generation";  // "on" | "off"
inline constexpr const char* kNextSerialSetting = "next-serial";
inline constexpr std::int64_t kFirstSerial = 100000001;
inline constexpr std::int64_t kLastSerial = 999999999;

// The result text of a request. Throws MalformedRequest for an unknown operation or missing
// parameters, StoreError when the database fails.
std::string Answer(Store& store, const SoapRequest& request, const ServiceConfig& config);

// Argon2id (libsodium) with 12 MiB and three passes, one of the standard settings for logins:
// a check takes about 20 ms. At most kHashesAtOnce hashes of that size are computed at once in
// the process; the others wait. A stored hash of another cost is checked with its own.
inline constexpr unsigned long long kHashPasses = 3;
inline constexpr std::size_t kHashMemoryBytes = 12 * 1024 * 1024;
inline constexpr std::size_t kHashesAtOnce = 2;
// HashPassword throws std::runtime_error when out of memory.
std::string HashPassword(const std::string& password);
bool VerifyPassword(const std::string& hash, const std::string& password);
// True when the account exists and the password is its own. An unknown account does the same
// work, against a hash of a random secret.
bool CheckCredentials(const std::optional<Account>& account, const std::string& password);
// The password hashes VerifyPassword has computed in this process so far: a count of the work
// a refusal costs, which its time would show only under a stopwatch.
std::uint64_t PasswordVerificationsSoFar();
// Fails when libsodium cannot start; everything that hashes or draws random bytes needs it.
void InitialiseSodium();

}  // namespace podservice
