#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "service/http_client.h"
#include "service/soap_transport.h"
#include "service/vorbix_messages.h"

class ORVDeviceClass;

// "Mozilla/4.0 (compatible; " + SAppTitle + " " + the full version + ")": the base user agent
// that the main window builds once at start.
std::string BuildUserAgent();

// The result text of a SOAP reply (already decoded), upper-cased on request. Raises
// ESoapReplyError for a reply that is no usable answer.
std::string SoapResult(const std::string& ReplyText, bool UpperCaseResult);

// The service's new serial number read from its result: at least nine digits, zero-padded;
// nothing when the result is no number or a negative one. "0" (none issued) is the caller's.
std::optional<std::string> IssuedSerialNumber(const std::string& Result);

// The web-service operations of the main window, without the window: they use the settings,
// the user agent, the HTTP client, the log and the device object, so the command-line client
// and the tests call them as the window does. Failures the user is to
// see are raised as EServiceError (message "5001", "5002", "5005") or as the device object's
// errors. They show nothing: telling the user is the caller's part.
class TServiceClient {
  public:
    // `Settings` is read at every call (not copied, not owned): the owner's fields. The HTTP
    // client starts with `UserAgent`.
    TServiceClient(const TSettings& Settings, std::string UserAgent);

    // The device object whose serial number the operations read; not owned. The owner
    // replaces it at every plug-in; null means there is none.
    void SetDevice(ORVDeviceClass* Device) { ORVDevice = Device; }
    ORVDeviceClass* Device() const { return ORVDevice; }
    // The owner's settings, as every operation reads them.
    const TSettings& Settings() const { return FSettings; }

    // The HTTP client with its current user agent and its time-out (tests shorten it).
    THttpClient& Http() { return clHttp; }
    // The base user agent, and putting it back (what the window does when it goes idle).
    const std::string& UserAgent() const { return FUserAgent; }
    void ResetUserAgent() { clHttp.SetUserAgent(FUserAgent); }

    // Posts `Request` to WSDLURL + "/" + DeviceFile and returns the result text, upper-cased
    // on request. Raises "5001" (network or HTTP) or "5002" (anything else), with the URL and
    // the reason as the error's cause.
    std::string SendSoapMessage(const TStringList& Request, bool UpperCaseResult);

    // Whether the service knows the device's serial number; a KT410 with its factory serial
    // first gets one from the service. Sets the user agent with the serial number.
    bool CheckSerialNumber();
    // A new serial number of at least nine digits. Raises 5005 when the service issues none
    // and 5002 when its answer is not a number.
    std::string GetSerialNumberFromWeb();

    // The item blocks of one upload: the upload creates the list empty, appends one block per
    // day and sends them all with one UploadDeviceData.
    TStringList DeviceMsg;
    void AddDeviceMsgItem(const std::string& FromDate, const std::string& ToDate,
                          const std::string& Data);
    bool UploadDeviceData(const std::string& ModelName);

    // Pairs the device with the account. The password travels only in this request.
    bool PairDevice(const std::string& UserName, const std::string& Password);

    // Whether the service answered "TRUE" (in any case) to the parameterless connection test;
    // logs the outcome. Raises 5001/5002.
    bool ConnectionTest();

    // The service's messages for the device with `SerialNumber` (empty when it could not be
    // read), as the records of the unchanged result text. Raises 5001/5002.
    std::vector<TVorbixMessage> GetMessages(const std::string& SerialNumber);

  private:
    ORVDeviceClass& RequireDevice() const;

    const TSettings& FSettings;
    std::string FUserAgent;
    THttpClient clHttp;
    ORVDeviceClass* ORVDevice = nullptr;
};
