#include "service/service_client.h"

#include <QDate>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "device/orv_device.h"
#include "platform/clock.h"
#include "platform/locale_format.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "service/message_box_form.h"
#include "service/service_error.h"
#include "service/split.h"
#include "shell/appstrings.h"
#include "shell/logfile.h"

namespace {

constexpr const char* kFactorySerialKT410 = "KT410000000000";
constexpr const char* kMessagesSection = "Messages Settings";

// A whole decimal integer of 32 bits with an optional sign; nothing else, no blanks.
bool ParseInteger(const std::string& text, long long& value) {
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') {
            return false;
        }
    }
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
}

int StrToInt(const std::string& text) {
    long long value = 0;
    if (!ParseInteger(text, value)) {
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    }
    return static_cast<int>(value);
}

// The user's short date format, read leniently about leading zeros as the regional
// conversions are ("5/1/2011" and "05/01/2011" alike), strictly about order and separators.
QDate StrToDate(const std::string& text, const QString& pattern) {
    QString lenient = pattern;
    lenient.replace("dd", "d").replace("MM", "M");
    QDate date = QDate::fromString(QString::fromStdString(text), lenient);
    if (!date.isValid()) {
        date = QDate::fromString(QString::fromStdString(text), pattern);
    }
    if (!date.isValid()) {
        throw std::invalid_argument("'" + text + "' is not a valid date");
    }
    return date;
}

struct QueuedBox {
    std::string titlePart;
    std::string text;
    std::string id;
};

}  // namespace

std::string BuildUserAgent() {
    return "Mozilla/4.0 (compatible; " + appstrings::Text(appstrings::SAppTitle) + " " +
           TLogFile::GetVersion(true) + ")";
}

TServiceClient::TServiceClient(const TSettings& Settings, std::string UserAgent)
    : FSettings(Settings), FUserAgent(std::move(UserAgent)) {
    clHttp.SetUserAgent(FUserAgent);
}

ORVDeviceClass& TServiceClient::RequireDevice() const {
    if (!ORVDevice) {
        throw std::logic_error("There is no device object to read the serial number from");
    }
    return *ORVDevice;
}

std::string TServiceClient::SendSoapMessage(const TStringList& Request, bool UpperCaseResult) {
    const std::string requestText = JoinLines(Request);
    try {
        clHttp.SetProxy(FSettings.Proxy);
        const std::string url = FSettings.WSDLURL + "/" + FSettings.DeviceFile;
        const std::string replyText =
            DecodeReplyText(clHttp.Post(url, requestText, FSettings.WSDLURL));
        WriteLog(MaskPassword("SendSoapMessage - request: " + requestText + " reply: " + replyText),
                 TLogLevel::DEBUG);
        std::string result = ParseSoapReply(replyText);
        if (UpperCaseResult) {
            result = UpperCaseAscii(std::move(result));
        }
        WriteLog("SendSoapMessage - request: " + result, TLogLevel::DEBUG);
        return result;
    } catch (const EHttpError& e) {
        WriteLog("SendSoapMessage Error: " + std::to_string(e.ErrorCode()) + " Msg: " + e.what(),
                 TLogLevel::ERROR);
        WriteLog(MaskPassword("SendSoapMessage Result: " + requestText), TLogLevel::ERROR);
        throw EServiceError(kErrorNetwork);
    } catch (const std::exception& e) {
        WriteLog(MaskPassword(std::string("SendSoapMessage General Exception: ") + e.what()),
                 TLogLevel::ERROR);
        WriteLog(MaskPassword("SendSoapMessage SoapRequest: " + requestText), TLogLevel::ERROR);
        throw EServiceError(kErrorBadReply);
    }
}

bool TServiceClient::CheckSerialNumber() {
    ORVDeviceClass& device = RequireDevice();
    std::string serial = device.GetSerialNumber();
    WriteLog("CheckSerialNumber - sn:" + serial, TLogLevel::DEBUG);
    if (FSettings.DeviceUsed == 2 && serial == kFactorySerialKT410) {
        const std::string issued = GetSerialNumberFromWeb();
        // What the device gives back counts, not what was written: it may store the number
        // differently.
        static_cast<void>(device.SetSerialNumber(issued));
        serial = device.GetSerialNumber();
    }
    clHttp.SetUserAgent(FUserAgent + " - " + serial);
    const TStringList request =
        BuildEnvelope(FSettings.WSDLURL, "device_vXCheckDeviceSerialNumber",
                      {ParameterLine("device_model_name", FSettings.DeviceModelName),
                       ParameterLine("serial_number", serial)});
    WriteLog(MaskPassword("CheckSerialNumber - request:" + JoinLines(request)), TLogLevel::DEBUG);
    const bool known = SendSoapMessage(request, true) == "TRUE";
    WriteLog(std::string("CheckSerialNumber - Result:") + (known ? "-1" : "0"), TLogLevel::INFO);
    return known;
}

std::string TServiceClient::GetSerialNumberFromWeb() {
    const TStringList request =
        BuildEnvelope(FSettings.WSDLURL, "device_vXGeneratePodSerialNumber",
                      {ParameterLine("device_model_name", FSettings.DeviceModelName)});
    WriteLog(MaskPassword("GetSerialNumberFromWeb - request:" + JoinLines(request)),
             TLogLevel::DEBUG);
    const std::string result = SendSoapMessage(request, true);
    if (result == "0") {
        throw EServiceError(kErrorNoSerialIssued);
    }
    long long number = 0;
    // A negative number is no serial number either: the device could not store it.
    if (!ParseInteger(result, number) || number < 0) {
        WriteLog("GetSerialNumberFromWeb - not a serial number: '" + result + "'",
                 TLogLevel::ERROR);
        throw EServiceError(kErrorBadReply);
    }
    char padded[32];
    std::snprintf(padded, sizeof padded, "%.9lld", number);
    WriteLog(std::string("GetSerialNumberFromWeb - Result:") + padded, TLogLevel::INFO);
    return padded;
}

void TServiceClient::AddDeviceMsgItem(const std::string& FromDate, const std::string& ToDate,
                                      const std::string& Data) {
    DeviceMsg.push_back("<item>");
    DeviceMsg.push_back("<fromDate>" + XmlEscape(FromDate) + "</fromDate>");
    DeviceMsg.push_back("<toDate>" + XmlEscape(ToDate) + "</toDate>");
    DeviceMsg.push_back("<data>" + XmlEscape(Data) + "</data>");
    DeviceMsg.push_back("</item>");
}

bool TServiceClient::UploadDeviceData(const std::string& ModelName) {
    const std::string serial = RequireDevice().GetSerialNumber();
    clHttp.SetUserAgent(FUserAgent + " - " + serial);
    const TStringList request = BuildEnvelope(
        FSettings.WSDLURL, "device_vXUploadDeciveData",
        {ParameterLine("serial_number", serial), ParameterLine("device_model_name", ModelName),
         "<device_data_record_transport>", JoinLines(DeviceMsg), "</device_data_record_transport>",
         ParameterLine("pm_version", TLogFile::GetVersion(true))});
    return SendSoapMessage(request, true) == "TRUE";
}

bool TServiceClient::PairDevice(const std::string& UserName, const std::string& Password) {
    const std::string serial = RequireDevice().GetSerialNumber();
    clHttp.SetUserAgent(FUserAgent + " - " + serial);
    const TStringList request =
        BuildEnvelope(FSettings.WSDLURL, "device_vXPairDevice",
                      {ParameterLine("site_id", FSettings.SiteID),
                       ParameterLine("username", UserName), ParameterLine("password", Password),
                       ParameterLine("device_model_name", FSettings.DeviceModelName),
                       ParameterLine("serial_number", serial), "<device_name></device_name>"});
    return SendSoapMessage(request, true) == "TRUE";
}

void TServiceClient::ConnectionTest() {
    const TStringList request = BuildEnvelope(FSettings.WSDLURL, "device_vXConnectionTest", {});
    WriteLog("ConnectionTest Initiated to " + FSettings.WSDLURL, TLogLevel::INFO);
    const bool ok = SendSoapMessage(request, true) == "TRUE";
    if (ok) {
        WriteLog("ConnectionTest Successful", TLogLevel::INFO);
    } else {
        WriteLog("ConnectionTest Failed", TLogLevel::ERROR);
    }
    platform::ShowMessageBox({appstrings::Text(ok ? appstrings::SMsgConnectionTestOk
                                                  : appstrings::SMsgConnectionProblem),
                              appstrings::Text(appstrings::SAppTitle), platform::MessageButtons::Ok,
                              platform::MessageIcon::None});
}

bool TServiceClient::ShowMessageBox(const std::string& Title, const std::string& MessageText) {
    return ShowMessageBoxForm(Title, MessageText);
}

void TServiceClient::ShowVorbixMessages() {
    try {
        const TDynStringArray versionText = Split(".", TLogFile::GetVersion(true));
        std::string serial;
        if (ORVDevice) {
            try {
                serial = ORVDevice->GetSerialNumber();
            } catch (const std::exception&) {
                // No serial number: the messages for everybody still apply.
            }
        }
        const TStringList request = BuildEnvelope(
            FSettings.WSDLURL, "device_vXGetMessages",
            {ParameterLine("site_id", FSettings.SiteID), ParameterLine("serial_number", serial),
             ParameterLine("device_model_name", FSettings.DeviceModelName)});
        const std::string list = SendSoapMessage(request, false);

        const QString datePattern =
            QString::fromStdString(platform::UserDateTimeFormat().shortDatePattern);
        const platform::LocalDateTime now = platform::CurrentClock().Now();
        const QDate today(now.year, now.month, now.day);

        std::string balloon;
        std::vector<QueuedBox> boxes;
        for (const std::string& record : Split("$$", list)) {
            const TDynStringArray f = Split("##", record);
            if (f.size() != 11) {
                continue;
            }
            const std::string& target = f[4];
            const std::string& model = f[5];
            const std::string& dateSent = f[6];
            const std::string& id = f[7];
            const std::string& text = f[8];
            if (!dateSent.empty()) {
                const QDate sent = StrToDate(dateSent, datePattern);
                WriteLog(
                    "ShowVorbixMessages DateSent: " + sent.toString(datePattern).toStdString() +
                        " Now()= " + today.toString(datePattern).toStdString(),
                    TLogLevel::DEBUG);
                if (sent < today) {
                    continue;
                }
            }
            bool versionReached = true;
            for (std::size_t part = 0; part < 4; ++part) {
                const int program = part < versionText.size() ? StrToInt(versionText[part]) : 0;
                if (program < StrToInt(f[part])) {
                    versionReached = false;
                    break;
                }
            }
            const bool personal = target == serial;
            if (!(versionReached && target.empty()) && !personal) {
                continue;
            }
            if (!model.empty() && model != FSettings.DeviceModelName) {
                continue;
            }
            const std::string key = "Msg#" + id;
            if (ReadIniBool(kMessagesSection, key, false, ilUserFolder)) {
                continue;
            }
            if (f[9] == "0") {
                WriteIniBool(kMessagesSection, key, true, ilUserFolder);
            }
            if (f[10] == "1") {
                balloon += "Msg #" + id + ": " + text + "\n";
            }
            if (f[10] == "0") {
                boxes.push_back({appstrings::Text(personal ? appstrings::SMsgPersonalMessageTitle
                                                           : appstrings::SMsgServiceMessageTitle),
                                 text, id});
            }
        }

        for (std::size_t n = 0; n < boxes.size(); ++n) {
            const std::string title = boxes[n].titlePart + " - " + std::to_string(n + 1) + " of " +
                                      std::to_string(boxes.size()) + " Messages";
            if (ShowMessageBox(title, boxes[n].text)) {
                WriteIniBool(kMessagesSection, "Msg#" + boxes[n].id, true, ilUserFolder);
            }
        }
        if (!balloon.empty()) {
            platform::ShowBalloon(appstrings::Text(appstrings::SMsgServiceMessageTitle), balloon);
        }
    } catch (const std::exception& e) {
        WriteLog(std::string("ShowVorbixMessages Error: ") + e.what(), TLogLevel::ERROR);
    }
}
