#pragma once

// Shared by the podservice tests: a service in this process on 127.0.0.1 port 0, requests
// built line by line as the tray application builds them, replies read as it reads them, and
// the real podservice program run as a child process.

#include "tests/support/child_process.h"
#include "tests/support/podservice_program.h"
#include "tests/support/temp_home.h"
#include "tools/podservice/server.h"
#include "tools/podservice/store.h"

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace podservice_testing {

// An operation's parameters by name, in the order they are sent.
using Params = std::vector<std::pair<std::string, std::string>>;

// The operations by the names the client sends.
inline constexpr const char* kCheck = "device_vXCheckDeviceSerialNumber";
inline constexpr const char* kGenerate = "device_vXGeneratePodSerialNumber";
inline constexpr const char* kUpload = "device_vXUploadDeciveData";
inline constexpr const char* kPair = "device_vXPairDevice";
inline constexpr const char* kTest = "device_vXConnectionTest";
inline constexpr const char* kMessages = "device_vXGetMessages";

// The envelope the client sends: one line each, CR LF after every line.
std::string Envelope(const std::string& operation, const Params& parameters);
// The result text as the client reads it (SOAP-ENV:Envelope / SOAP-ENV:Body / response /
// return); nullopt when the reply is not such a document.
std::optional<std::string> ResultText(const std::string& reply);

// The pairing's parameters as the client sends them.
Params PairParams(const std::string& user, const std::string& password, const std::string& serial,
                  const std::string& model = "RM270", const std::string& site = "1");

// An item block of the upload, as the client writes it.
std::string Item(const std::string& day, const std::string& data);
std::string Rm270Data(std::uint32_t seed, int dayIndex);
std::string Kt410Data(std::uint32_t seed, int slot);

struct Reply {
    bool answered = false;  // false: the connection ended without an HTTP answer
    int status = 0;
    std::string body;
    httplib::Headers headers;
};

// A podservice core serving one fresh database in a temporary folder.
class InProcessService {
  public:
    explicit InProcessService(std::string siteId = "1");
    // With these options; the database path and the log are the service's own.
    explicit InProcessService(podservice::ServerOptions options);
    ~InProcessService();

    // The lines the service has logged so far.
    std::vector<std::string> LogLines() const;

    const std::string& DatabasePath() const { return database_; }
    int Port() const { return port_; }
    podservice::Store OpenStore() const { return podservice::Store(database_); }
    void AddAccount(const std::string& name, const std::string& password) const;

    Reply Post(const std::string& path, const std::string& body,
               const std::string& contentType = "text/xml") const;
    Reply Call(const std::string& operation, const Params& parameters) const {
        return Post("/device.php", Envelope(operation, parameters));
    }

  private:
    testing_support::TempHome home_;
    std::string database_;
    std::shared_ptr<std::mutex> logMutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<podservice::PodServer> server_;
    std::thread thread_;
    int port_ = -1;
};

}  // namespace podservice_testing
