/*
 * Carries out the web-service operations: each builds a SOAP envelope and hands it to
 * SendSoapMessage, which posts it, decodes and parses the reply and turns failures into
 * EServiceError. The yes-or-no operations compare the upper-cased result with "TRUE". They share
 * one HTTP client, and the user agent set with a serial number stays on it for later requests
 * until it is set again. Checking, uploading and pairing need a device object first; an upload
 * also sends whatever item lines have been gathered by then.
 */
#include "service/service_client.h"

#include <cstdio>
#include <vector>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "core/models.h"
#include "device/orv_device.h"
#include "service/conversions.h"
#include "service/service_error.h"

namespace {

constexpr const char* kFactorySerialKT410 = "KT410000000000";

// What a failed exchange tried and why it failed, for the error's cause: the URL's password
// and the request's <password> never reach it.
std::string CauseOf(const std::string& url, const std::string& reason) {
    // Masking comes after joining, so the reason is covered as well as the URL.
    return MaskPassword("POST " + url + ": " + reason);
}

}  // namespace

std::string BuildUserAgent() {
    return "Mozilla/4.0 (compatible; " + appstrings::Text(appstrings::SAppTitle) + " " +
           TLogFile::GetVersion(true) + ")";
}

std::string SoapResult(const std::string& ReplyText, bool UpperCaseResult) {
    // An empty result element gives an empty text, not an error.
    std::string result = ParseSoapReply(ReplyText);
    return UpperCaseResult ? UpperCaseAscii(std::move(result)) : result;
}

std::optional<std::string> IssuedSerialNumber(const std::string& Result) {
    int number = 0;
    // A negative number is no serial number either: the device could not store it.
    if (!TryStrToInt(Result, number) || number < 0)
        return std::nullopt;
    char padded[32];
    // The precision sets a minimum, not a limit: 1234 becomes "000001234", while a ten-digit
    // number keeps all its digits.
    std::snprintf(padded, sizeof padded, "%.9d", number);
    return std::string(padded);
}

TServiceClient::TServiceClient(const TSettings& Settings, std::string UserAgent)
    : FSettings(Settings), FUserAgent(std::move(UserAgent)) {
    // The member is used because the parameter has been moved from. Requests that set no agent of
    // their own, such as the connection test, start out with this one.
    clHttp.SetUserAgent(FUserAgent);
}

// The callers run this before SendSoapMessage, so the logic_error reaches their caller as it is
// and is not turned into an EServiceError.
ORVDeviceClass& TServiceClient::RequireDevice() const {
    if (!ORVDevice) {
        throw std::logic_error("There is no device object to read the serial number from");
    }
    return *ORVDevice;
}

std::string TServiceClient::SendSoapMessage(const TStringList& Request, bool UpperCaseResult) {
    const std::string requestText = JoinLines(Request);
    const std::string url = FSettings.WSDLURL + "/" + FSettings.DeviceFile;
    // Posting, decoding and parsing share one try, so an HTTP error ends as Network and any other
    // standard exception, such as one for an unusable reply, as BadReply.
    try {
        // Set before each post, so a proxy changed in the owner's settings applies from the next
        // request.
        clHttp.SetProxy(FSettings.Proxy);
        const std::string replyText =
            DecodeReplyText(clHttp.Post(url, requestText, FSettings.WSDLURL));
        WriteLogBuilt(TLogLevel::DEBUG, [&] {
            return MaskPassword("SendSoapMessage - request: " + requestText +
                                " reply: " + replyText);
        });
        const std::string result = SoapResult(replyText, UpperCaseResult);
        WriteLogBuilt(TLogLevel::DEBUG, [&] { return "SendSoapMessage - request: " + result; });
        return result;
    } catch (const EHttpError& e) {
        WriteLog("SendSoapMessage Error: " + std::to_string(e.ErrorCode()) + " Msg: " + e.what(),
                 TLogLevel::ERROR);
        // This logs the request that was posted; the reply text belongs to the try block and is
        // out of reach here.
        WriteLog(MaskPassword("SendSoapMessage Result: " + requestText), TLogLevel::ERROR);
        throw EServiceError(TErrorNumber::Network, CauseOf(url, e.what()));
    } catch (const std::exception& e) {
        WriteLog(MaskPassword(std::string("SendSoapMessage General Exception: ") + e.what()),
                 TLogLevel::ERROR);
        WriteLog(MaskPassword("SendSoapMessage SoapRequest: " + requestText), TLogLevel::ERROR);
        throw EServiceError(TErrorNumber::BadReply, CauseOf(url, e.what()));
    }
}

bool TServiceClient::CheckSerialNumber() {
    ORVDeviceClass& device = RequireDevice();
    std::string serial = device.SerialNumberText();
    WriteLog("CheckSerialNumber - sn:" + serial, TLogLevel::DEBUG);
    if (FSettings.DeviceUsed == kKT410.Number && serial == kFactorySerialKT410) {
        // When this raises, nothing has been written to the device and the check is not sent.
        const std::string issued = GetSerialNumberFromWeb();
        // What the device gives back counts, not what was written: it may store the number
        // differently.
        static_cast<void>(device.SetSerialNumber(issued));
        serial = device.SerialNumberText();
    }
    // Set only now, so the agent names the serial number read back after any replacement. It is
    // built from the base agent rather than the current one, otherwise each call would append
    // another number.
    clHttp.SetUserAgent(FUserAgent + " - " + serial);
    const TStringList request =
        BuildEnvelope(FSettings.WSDLURL, "device_vXCheckDeviceSerialNumber",
                      {ParameterLine("device_model_name", FSettings.DeviceModelName),
                       ParameterLine("serial_number", serial)});
    WriteLogBuilt(TLogLevel::DEBUG, [&] {
        return MaskPassword("CheckSerialNumber - request:" + JoinLines(request));
    });
    // Any answer other than "TRUE", an empty one included, counts as not known.
    const bool known = SendSoapMessage(request, true) == "TRUE";
    WriteLog(std::string("CheckSerialNumber - Result:") + (known ? "-1" : "0"), TLogLevel::INFO);
    return known;
}

std::string TServiceClient::GetSerialNumberFromWeb() {
    const TStringList request =
        BuildEnvelope(FSettings.WSDLURL, "device_vXGeneratePodSerialNumber",
                      {ParameterLine("device_model_name", FSettings.DeviceModelName)});
    WriteLogBuilt(TLogLevel::DEBUG, [&] {
        return MaskPassword("GetSerialNumberFromWeb - request:" + JoinLines(request));
    });
    const std::string result = SendSoapMessage(request, true);
    // This test must come before the conversion, which would accept "0" and pad it to "000000000".
    if (result == "0") {
        throw EServiceError(TErrorNumber::NoSerialIssued, "the service issued no serial number");
    }
    const std::optional<std::string> issued = IssuedSerialNumber(result);
    if (!issued) {
        WriteLog("GetSerialNumberFromWeb - not a serial number: '" + result + "'",
                 TLogLevel::ERROR);
        throw EServiceError(TErrorNumber::BadReply,
                            "the service's new serial number '" + result + "' is not a number");
    }
    WriteLog("GetSerialNumberFromWeb - Result:" + *issued, TLogLevel::INFO);
    return *issued;
}

// Adds one item as five lines, in the order they are sent. The values are escaped here because
// UploadDeviceData inserts the lines as they stand.
void TServiceClient::AddDeviceMsgItem(const std::string& FromDate, const std::string& ToDate,
                                      const std::string& Data) {
    DeviceMsg.push_back("<item>");
    DeviceMsg.push_back("<fromDate>" + XmlEscape(FromDate) + "</fromDate>");
    DeviceMsg.push_back("<toDate>" + XmlEscape(ToDate) + "</toDate>");
    DeviceMsg.push_back("<data>" + XmlEscape(Data) + "</data>");
    DeviceMsg.push_back("</item>");
}

bool TServiceClient::UploadDeviceData(const std::string& ModelName) {
    const std::string serial = RequireDevice().SerialNumberText();
    clHttp.SetUserAgent(FUserAgent + " - " + serial);
    // The gathered items go in as one ready-made entry: ParameterLine would escape their tags into
    // text. The list is not emptied afterwards, so it must be cleared before the next upload or
    // the same items are sent again.
    const TStringList request = BuildEnvelope(
        FSettings.WSDLURL, "device_vXUploadDeciveData",
        {ParameterLine("serial_number", serial), ParameterLine("device_model_name", ModelName),
         "<device_data_record_transport>", JoinLines(DeviceMsg), "</device_data_record_transport>",
         ParameterLine("pm_version", TLogFile::GetVersion(true))});
    return SendSoapMessage(request, true) == "TRUE";
}

bool TServiceClient::PairDevice(const std::string& UserName, const std::string& Password) {
    const std::string serial = RequireDevice().SerialNumberText();
    clHttp.SetUserAgent(FUserAgent + " - " + serial);
    // The element name must stay exactly "password" in lower case, since MaskPassword looks for
    // that tag when SendSoapMessage logs the request or builds an error's cause.
    const TStringList request =
        BuildEnvelope(FSettings.WSDLURL, "device_vXPairDevice",
                      {ParameterLine("site_id", FSettings.SiteID),
                       ParameterLine("username", UserName), ParameterLine("password", Password),
                       ParameterLine("device_model_name", FSettings.DeviceModelName),
                       ParameterLine("serial_number", serial), "<device_name></device_name>"});
    return SendSoapMessage(request, true) == "TRUE";
}

bool TServiceClient::ConnectionTest() {
    // An empty parameter list makes the envelope hold a single self-closing operation element.
    const TStringList request = BuildEnvelope(FSettings.WSDLURL, "device_vXConnectionTest", {});
    WriteLog("ConnectionTest Initiated to " + FSettings.WSDLURL, TLogLevel::INFO);
    // If this raises, neither outcome line below is written; "Failed" stands for an answer that
    // arrived but was not "TRUE".
    const bool ok = SendSoapMessage(request, true) == "TRUE";
    if (ok) {
        WriteLog("ConnectionTest Successful", TLogLevel::INFO);
    } else {
        WriteLog("ConnectionTest Failed", TLogLevel::ERROR);
    }
    return ok;
}

// The serial number comes from the caller, so this works without a device object and leaves the
// user agent as it is.
std::vector<TVorbixMessage> TServiceClient::GetMessages(const std::string& SerialNumber) {
    const TStringList request = BuildEnvelope(
        FSettings.WSDLURL, "device_vXGetMessages",
        {ParameterLine("site_id", FSettings.SiteID), ParameterLine("serial_number", SerialNumber),
         ParameterLine("device_model_name", FSettings.DeviceModelName)});
    // Message texts keep their case.
    return ParseVorbixMessages(SendSoapMessage(request, false));
}
