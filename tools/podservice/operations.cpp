/*
 * Answers the service's SOAP operations over the store and does the password hashing behind them.
 * Answer picks a handler by operation name; the handler reads its parameters first, then checks
 * them, and touches the stored data last. Refusals are ordinary result texts such as FALSE, 0 or
 * an empty list, while an unknown operation throws. Password work goes through one process-wide
 * memory budget, and InitialiseSodium has to succeed before anything is hashed.
 */
#include "tools/podservice/operations.h"

#include "tools/podservice/day_record.h"
#include "tools/podservice/memory_budget.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <stdexcept>

namespace podservice {

namespace {

constexpr const char* kTrue = "TRUE";
constexpr const char* kFalse = "FALSE";

// A device counts as known only under the model it was paired as.
bool IsPaired(Store& store, const std::string& serial, const std::string& model) {
    const auto device = store.FindDevice(serial);
    return device && device->model == model;
}

std::string CheckSerial(Store& store, const SoapRequest& request) {
    const std::string model = request.Text("device_model_name");
    const std::string serial = request.Text("serial_number");
    return IsPaired(store, serial, model) ? kTrue : kFalse;
}

// The model does not influence the number; it is read so that a request without it is still
// malformed. "0" means no number was given out, either because generation is off or because the
// store had none left in the range. A missing setting counts as "on".
std::string GenerateSerial(Store& store, const SoapRequest& request) {
    (void)request.Text("device_model_name");
    if (store.Setting(kSerialGenerationSetting).value_or("on") == "off")
        return "0";
    const auto serial = store.TakeNextSerial(kFirstSerial, kLastSerial);
    return serial ? std::to_string(*serial) : "0";
}

std::string Pair(Store& store, const SoapRequest& request, const ServiceConfig& config) {
    const std::string siteId = request.Text("site_id");
    const std::string user = request.Text("username");
    const std::string password = request.Text("password");
    const std::string model = request.Text("device_model_name");
    const std::string serial = request.Text("serial_number");
    const std::string deviceName = request.Text("device_name");
    // These checks come before the credentials, so a wrong site, an unknown model or an empty
    // serial costs no password hash.
    if (siteId != config.siteId || !RecordLength(model) || serial.empty())
        return kFalse;
    const auto account = store.FindAccount(user);
    if (!CheckCredentials(account, password))
        return kFalse;
    // The account can be dereferenced here because CheckCredentials returns true only when it
    // exists.
    return store.PairDevice(Device{serial, model, account->id, deviceName, {}}) ? kTrue : kFalse;
}

// "yyyy-mm-dd" followed by the given time, on a real calendar day.
std::optional<std::string> DayOf(const std::string& text, const char* time) {
    static const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2}) (\d{2}:\d{2}:\d{2}))");
    std::smatch m;
    // The whole text has to match, so blanks around it or a fraction of a second are refused.
    if (!std::regex_match(text, m, pattern) || m[4] != time)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(std::stoi(m[1])),
                                           std::chrono::month(std::stoul(m[2])),
                                           std::chrono::day(std::stoul(m[3]))};
    // The pattern checks digits only: "2023-02-30 00:00:00" matches it and is refused here.
    if (!date.ok())
        return std::nullopt;
    return text.substr(0, 10);
}

// One item block; nullopt when any part of it is not well formed.
std::optional<StoredDay> ReadItem(pugi::xml_node item, std::size_t recordLength) {
    if (std::strcmp(item.name(), "item") != 0)
        return std::nullopt;
    std::map<std::string, std::string> fields;
    for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_comment)
            continue;
        const auto text = PlainText(n);
        // emplace reports false for a name already present, so a repeated field spoils the item
        // instead of one value silently winning.
        if (n.type() != pugi::node_element || !text || !fields.emplace(n.name(), *text).second) {
            return std::nullopt;
        }
    }
    // Three distinct names that include these three leave no room for an unknown field.
    if (fields.size() != 3 || !fields.contains("fromDate") || !fields.contains("toDate") ||
        !fields.contains("data")) {
        return std::nullopt;
    }
    const auto from = DayOf(fields["fromDate"], "00:00:00");
    const auto to = DayOf(fields["toDate"], "23:59:59");
    const auto record = DecodeBase64(fields["data"]);
    // Both ends must fall on the same day, so an item covers exactly one day, from 00:00:00 to
    // 23:59:59.
    if (!from || !to || *from != *to || !record || record->size() != recordLength) {
        return std::nullopt;
    }
    // The data is kept as the Base64 text that arrived; decoding above only proves its form and
    // length. Upload fills in the serial and program version.
    StoredDay day;
    day.day = *from;
    day.fromDate = fields["fromDate"];
    day.toDate = fields["toDate"];
    day.data = fields["data"];
    return day;
}

// All or nothing: the days are collected first, and one bad item returns FALSE before StoreDays is
// reached. A transport without items stores an empty list and answers TRUE.
std::string Upload(Store& store, const SoapRequest& request) {
    const std::string serial = request.Text("serial_number");
    const std::string model = request.Text("device_model_name");
    const pugi::xml_node transport = request.Element("device_data_record_transport");
    const std::string version = request.Text("pm_version");
    const auto recordLength = RecordLength(model);
    if (!recordLength || !IsPaired(store, serial, model))
        return kFalse;
    std::vector<StoredDay> days;
    for (pugi::xml_node n = transport.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_comment)
            continue;
        auto day = n.type() == pugi::node_element ? ReadItem(n, *recordLength) : std::nullopt;
        if (!day)
            return kFalse;
        day->serial = serial;
        day->pmVersion = version;
        days.push_back(std::move(*day));
    }
    store.StoreDays(days);
    return kTrue;
}

// Builds one text from the messages meant for this device: "$$" between messages, "##" between
// fields. Each message is the four version parts, then serial, model, date sent, id, text, remind
// and kind.
std::string Messages(Store& store, const SoapRequest& request, const ServiceConfig& config) {
    const std::string siteId = request.Text("site_id");
    const std::string serial = request.Text("serial_number");
    (void)request.Text("device_model_name");
    if (siteId != config.siteId)
        return {};
    std::string list;
    for (const Message& m : store.Messages()) {
        // A personal message goes to its own device only.
        if (!m.serial.empty() && m.serial != serial)
            continue;
        std::string fields;
        for (const std::string* part :
             {&m.serial, &m.model, &m.dateSent, &m.id, &m.text, &m.remind, &m.kind}) {
            fields += "##" + *part;
        }
        // The version travels as its four parts, each a field of its own.
        std::string parts;
        std::size_t start = 0;
        // Always yields four parts, so later fields keep their positions: "1.2" becomes
        // "1##2####", with two empty parts, and a fifth part is left out.
        for (int i = 0; i < 4; ++i) {
            const std::size_t dot = m.version.find('.', start);
            parts += (i ? "##" : "") + m.version.substr(start, dot - start);
            // Without another dot, start moves to the end of the text, where substr gives an empty
            // string; any position beyond that would throw.
            start = dot == std::string::npos ? m.version.size() : dot + 1;
        }
        if (!list.empty())
            list += "$$";
        list += parts + fields;
    }
    return list;
}

}  // namespace

// The names in kOperations and the branches of Answer must agree: a name listed there without a
// branch passes this test but makes Answer throw.
bool IsOperation(const std::string& name) {
    for (const char* operation : kOperations) {
        if (name == operation)
            return true;
    }
    return false;
}

std::string Answer(Store& store, const SoapRequest& request, const ServiceConfig& config) {
    const std::string& op = request.Operation();
    if (op == "device_vXCheckDeviceSerialNumber")
        return CheckSerial(store, request);
    if (op == "device_vXGeneratePodSerialNumber")
        return GenerateSerial(store, request);
    if (op == "device_vXUploadDeciveData")
        return Upload(store, request);
    if (op == "device_vXPairDevice")
        return Pair(store, request, config);
    // Reads no parameter and does not touch the store.
    if (op == "device_vXConnectionTest")
        return kTrue;
    if (op == "device_vXGetMessages")
        return Messages(store, request, config);
    throw MalformedRequest("unknown operation " + op);
}

void InitialiseSodium() {
    // sodium_init returns 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

namespace {

// Atomic because several workers may check passwords at once. It is raised before the wait for
// memory, and checks against the dummy hash count too.
std::atomic<std::uint64_t> verifications{0};

// Every hash touches all of its memory: without a bound, the service's workers checking
// passwords at once would each hold that much.
MemoryBudget& HashingBudget() {
    // Created on first use and shared by all threads: 2 times 12 MiB, so 24 MiB.
    static MemoryBudget budget(kHashesAtOnce * kHashMemoryBytes);
    return budget;
}

// The memory a check against this hash takes: its "m=" in KiB. A hash that does not say is
// checked alone.
std::size_t MemoryOfHash(const std::string& hash) {
    // "$argon2id$v=19$m=12288,t=3" gives 12288 * 1024 bytes, which is 12 MiB. The limit of nine
    // digits keeps stoul in range.
    static const std::regex pattern(R"(^\$argon2id?\$v=\d+\$m=(\d{1,9}),)");
    std::smatch m;
    if (!std::regex_search(hash, m, pattern))
        return HashingBudget().Limit();
    return static_cast<std::size_t>(std::stoul(m[1])) * 1024;
}

}  // namespace

std::string HashPassword(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    // The reservation needs a name: an unnamed one would be given back at the end of this
    // statement, before the hashing starts.
    const auto held = HashingBudget().Reserve(kHashMemoryBytes);
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), kHashPasses,
                              kHashMemoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("hashing the password failed (out of memory)");
    }
    // The text carries its own salt and cost settings, so verifying needs nothing else, and
    // hashing the same password again gives a different text.
    return hash;
}

std::uint64_t PasswordVerificationsSoFar() {
    return verifications.load();
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    ++verifications;
    // Reserves what this stored hash needs, not the current setting, since its cost may differ.
    const auto held = HashingBudget().Reserve(MemoryOfHash(hash));
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool CheckCredentials(const std::optional<Account>& account, const std::string& password) {
    if (account)
        return VerifyPassword(account->passwordHash, password);
    // An unknown name costs the same hash as a known one, so the time of the answer does not
    // tell which names exist.
    static const std::string dummy = [] {
        // Runs once, for the first unknown name; later calls reuse the hash. The secret itself is
        // not kept.
        unsigned char secret[16];
        randombytes_buf(secret, sizeof secret);
        return HashPassword(std::string(reinterpret_cast<const char*>(secret), sizeof secret));
    }();
    (void)VerifyPassword(dummy, password);
    // The result of the dummy check is ignored, so no password can log in to an unknown account.
    return false;
}

}  // namespace podservice
