#include <gtest/gtest.h>

#include "gzip.h"
#include "platform/message_box.h"
#include "service/service_error.h"
#include "service_fixture.h"
#include "shell/appstrings.h"
#include "tests/support/closed_port.h"

namespace service_test {
namespace {

class Operations : public ServiceFixture {
  protected:
    // The envelope of `operation` as the service must receive it, byte for byte.
    std::string Golden(const std::string& operation, const std::string& parameterLines) const {
        std::string text =
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:ws1=\"" +
            settings_.WSDLURL +
            "/\">\r\n"
            "<soapenv:Header/>\r\n"
            "<soapenv:Body>\r\n";
        if (parameterLines.empty()) {
            text += "<ws1:" + operation + "/>\r\n";
        } else {
            text += "<ws1:" + operation + ">\r\n" + parameterLines + "</ws1:" + operation + ">\r\n";
        }
        return text + "</soapenv:Body>\r\n</soapenv:Envelope>\r\n";
    }
    void Answer(const std::string& result) {
        peer_.SetHandler([result](const Received&) { return SoapReply(result); });
    }
    std::string UserAgentOf(std::size_t request) const {
        return peer_.Requests().at(request).Header("User-Agent");
    }
};

TEST_F(Operations, CheckSerialNumberSendsModelAndSerial) {
    EXPECT_TRUE(Service().CheckSerialNumber());
    ASSERT_EQ(Bodies().size(), 1u);
    EXPECT_EQ(Bodies()[0], Golden("device_vXCheckDeviceSerialNumber",
                                  "<device_model_name>RM270</device_model_name>\r\n"
                                  "<serial_number>000123456</serial_number>\r\n"));
    EXPECT_EQ(peer_.Requests()[0].target, "/svc/device.php");
    EXPECT_EQ(peer_.Requests()[0].Header("SOAPAction"), settings_.WSDLURL);
    EXPECT_EQ(UserAgentOf(0),
              "Mozilla/4.0 (compatible; Gestionnaire Vorbix 5.2.11.191) - 000123456");
    const std::string log = LogText();
    EXPECT_NE(log.find("DEBUG | CheckSerialNumber - sn:000123456\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG | CheckSerialNumber - request:<soapenv:Envelope"), std::string::npos);
    EXPECT_NE(log.find("DEBUG | SendSoapMessage - request: <soapenv:Envelope"), std::string::npos);
    EXPECT_NE(log.find(" reply: <?xml version"), std::string::npos);
    EXPECT_NE(log.find("DEBUG | SendSoapMessage - request: TRUE\n"), std::string::npos);
    EXPECT_NE(log.find("INFO | CheckSerialNumber - Result:-1\n"), std::string::npos);
}

// An RM270 pads a short serial with zero bytes; no request and no user agent may carry them.
TEST_F(Operations, ShortRM270SerialTravelsWithoutItsZeroBytes) {
    UseDevice("RM270", std::string("RM270ABC\0\0\0\0\0\0\0", 15));
    const std::string serialLine = "<serial_number>RM270ABC</serial_number>\r\n";
    EXPECT_TRUE(Service().CheckSerialNumber());
    EXPECT_TRUE(Service().UploadDeviceData("RM270"));
    EXPECT_TRUE(Service().PairDevice("alice", "pw"));
    ASSERT_EQ(Bodies().size(), 3u);
    for (std::size_t i = 0; i < Bodies().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(Bodies()[i].find(serialLine), std::string::npos) << Bodies()[i];
        EXPECT_EQ(Bodies()[i].find('\0'), std::string::npos);
        EXPECT_EQ(UserAgentOf(i), Service().UserAgent() + " - RM270ABC");
    }
    EXPECT_EQ(LogText().find('\0'), std::string::npos);
}

TEST_F(Operations, CheckAnswersOtherThanTrueMeanUnknown) {
    const struct {
        const char* answer;
        bool known;
    } cases[] = {{"TRUE", true}, {"true", true}, {"True", true},   {"", false},
                 {"0", false},   {"1", false},   {"FALSE", false}, {" TRUE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Answer(c.answer);
        EXPECT_EQ(Service().CheckSerialNumber(), c.known);
    }
    EXPECT_NE(LogText().find("INFO | CheckSerialNumber - Result:0\n"), std::string::npos);
}

TEST_F(Operations, FactoryKT410GetsASerialFromTheServiceFirst) {
    UseDevice("KT410", "KT410000000000");
    peer_.SetHandler([](const Received& r) {
        return SoapReply(r.body.find("GeneratePodSerialNumber") != std::string::npos ? "42"
                                                                                     : "TRUE");
    });
    Service().ResetUserAgent();
    EXPECT_TRUE(Service().CheckSerialNumber());
    ASSERT_EQ(Bodies().size(), 2u);
    EXPECT_EQ(Bodies()[0], Golden("device_vXGeneratePodSerialNumber",
                                  "<device_model_name>KT410</device_model_name>\r\n"));
    EXPECT_EQ(device_->written, std::vector<std::string>{"000000042"});
    // The check names the serial as the device reads it back, not as it was written.
    EXPECT_EQ(Bodies()[1], Golden("device_vXCheckDeviceSerialNumber",
                                  "<device_model_name>KT410</device_model_name>\r\n"
                                  "<serial_number>KT410240000000</serial_number>\r\n"));
    // The generation goes out under the base user agent, the check under the new serial.
    EXPECT_EQ(UserAgentOf(0), Service().UserAgent());
    EXPECT_EQ(UserAgentOf(1), Service().UserAgent() + " - KT410240000000");
    EXPECT_NE(LogText().find("INFO | GetSerialNumberFromWeb - Result:000000042\n"),
              std::string::npos);
}

TEST_F(Operations, OnlyTheExactFactorySerialOfAKT410IsRenewed) {
    const struct {
        const char* model;
        const char* serial;
    } cases[] = {{"KT410", "KT410000000001"},
                 {"KT410", "kt410000000000"},
                 {"RM270", "KT410000000000"},
                 {"RM270", "000000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.serial);
        UseDevice(c.model, c.serial);
        std::size_t before = Bodies().size();
        EXPECT_TRUE(Service().CheckSerialNumber());
        ASSERT_EQ(Bodies().size(), before + 1);
        EXPECT_NE(Bodies().back().find(std::string("<serial_number>") + c.serial + "</"),
                  std::string::npos);
        EXPECT_TRUE(device_->written.empty());
    }
}

TEST_F(Operations, GenerationAnswers) {
    const struct {
        const char* answer;
        const char* serial;  // nullptr: fails
        int error;
    } cases[] = {
        {"42", "000000042", 0},          {"00", "000000000", 0}, {"123456789", "123456789", 0},
        {"1234567890", "1234567890", 0}, {"0", nullptr, 5005},   {"", nullptr, 5002},
        {"12a", nullptr, 5002},          {"-5", nullptr, 5002},  {"99999999999", nullptr, 5002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Answer(c.answer);
        std::string serial;
        EXPECT_EQ(ErrorNumberOf([&] { serial = Service().GetSerialNumberFromWeb(); }), c.error);
        if (c.serial) {
            EXPECT_EQ(serial, c.serial);
        }
    }
}

TEST_F(Operations, FactoryKT410WithoutAnIssuedNumberSendsNoCheck) {
    UseDevice("KT410", "KT410000000000");
    Answer("0");
    EXPECT_EQ(ErrorNumberOf([&] { Service().CheckSerialNumber(); }), 5005);
    EXPECT_EQ(Bodies().size(), 1u);
    EXPECT_TRUE(device_->written.empty());
}

TEST_F(Operations, UploadWrapsTheItemBlocks) {
    const std::string day0(512, 'A');
    const std::string day1(512, 'b');
    Service().AddDeviceMsgItem("2011-01-05 00:00:00", "2011-01-05 23:59:59", day0);
    Service().AddDeviceMsgItem("2011-01-04 00:00:00", "2011-01-04 23:59:59", day1);
    Answer("true");
    EXPECT_TRUE(Service().UploadDeviceData("RM270"));
    ASSERT_EQ(Bodies().size(), 1u);
    EXPECT_EQ(Bodies()[0], Golden("device_vXUploadDeciveData",
                                  "<serial_number>000123456</serial_number>\r\n"
                                  "<device_model_name>RM270</device_model_name>\r\n"
                                  "<device_data_record_transport>\r\n"
                                  "<item>\r\n<fromDate>2011-01-05 00:00:00</fromDate>\r\n"
                                  "<toDate>2011-01-05 23:59:59</toDate>\r\n<data>" +
                                      day0 +
                                      "</data>\r\n"
                                      "</item>\r\n"
                                      "<item>\r\n<fromDate>2011-01-04 00:00:00</fromDate>\r\n"
                                      "<toDate>2011-01-04 23:59:59</toDate>\r\n<data>" +
                                      day1 +
                                      "</data>\r\n"
                                      "</item>\r\n"
                                      "\r\n"
                                      "</device_data_record_transport>\r\n"
                                      "<pm_version>5.2.11.191</pm_version>\r\n"));
    EXPECT_EQ(UserAgentOf(0), Service().UserAgent() + " - 000123456");
}

TEST_F(Operations, UploadWithoutItemsStillSends) {
    Answer("FALSE");
    EXPECT_FALSE(Service().UploadDeviceData("RM270"));
    EXPECT_EQ(Bodies().at(0),
              Golden("device_vXUploadDeciveData",
                     "<serial_number>000123456</serial_number>\r\n"
                     "<device_model_name>RM270</device_model_name>\r\n"
                     "<device_data_record_transport>\r\n\r\n</device_data_record_transport>\r\n"
                     "<pm_version>5.2.11.191</pm_version>\r\n"));
}

TEST_F(Operations, FifteenRM270DaysGoInOneRequest) {
    for (int day = 0; day < 15; ++day) {
        Service().AddDeviceMsgItem("d", "d", std::string(512, static_cast<char>('A' + day)));
    }
    EXPECT_TRUE(Service().UploadDeviceData("RM270"));
    ASSERT_EQ(Bodies().size(), 1u);
    std::size_t items = 0;
    for (std::size_t at = 0; (at = Bodies()[0].find("<data>", at)) != std::string::npos; ++at) {
        EXPECT_EQ(Bodies()[0].find("</data>", at) - at - 6, 512u);
        ++items;
    }
    EXPECT_EQ(items, 15u);
}

TEST_F(Operations, PairingEscapesTheCredentialsAndNeverLogsThePassword) {
    EXPECT_TRUE(Service().PairDevice("me&<you>", "s3cr&t<pw>"));
    ASSERT_EQ(Bodies().size(), 1u);
    EXPECT_EQ(Bodies()[0], Golden("device_vXPairDevice",
                                  "<site_id>1</site_id>\r\n"
                                  "<username>me&amp;&lt;you&gt;</username>\r\n"
                                  "<password>s3cr&amp;t&lt;pw&gt;</password>\r\n"
                                  "<device_model_name>RM270</device_model_name>\r\n"
                                  "<serial_number>000123456</serial_number>\r\n"
                                  "<device_name></device_name>\r\n"));
    EXPECT_EQ(UserAgentOf(0), Service().UserAgent() + " - 000123456");

    // The failure paths log the request too.
    peer_.SetHandler([](const Received&) { return HttpReply("500 Internal Server Error", ""); });
    EXPECT_EQ(ErrorNumberOf([&] { Service().PairDevice("me", "s3cr&t<pw>"); }), 5001);
    peer_.SetHandler([](const Received&) { return HttpReply("200 OK", "garbage"); });
    EXPECT_EQ(ErrorNumberOf([&] { Service().PairDevice("me", "s3cr&t<pw>"); }), 5002);

    const std::string log = LogText();
    EXPECT_NE(log.find("SendSoapMessage - request: "), std::string::npos);
    EXPECT_NE(log.find("SendSoapMessage Result: "), std::string::npos);
    EXPECT_NE(log.find("SendSoapMessage SoapRequest: "), std::string::npos);
    EXPECT_NE(log.find("<password>********</password>"), std::string::npos);
    EXPECT_EQ(log.find("s3cr"), std::string::npos);
    EXPECT_EQ(log.find("t&lt;pw"), std::string::npos);
    // The device name is present and empty in every request.
    for (const std::string& body : Bodies()) {
        EXPECT_NE(body.find("\r\n<device_name></device_name>\r\n"), std::string::npos);
    }
}

TEST_F(Operations, EmptyCredentialsAreSentAsEmptyElements) {
    Answer("FALSE");
    EXPECT_FALSE(Service().PairDevice("", ""));
    EXPECT_NE(Bodies()[0].find("<username></username>\r\n<password></password>\r\n"),
              std::string::npos);
}

TEST_F(Operations, ConnectionTestAnswersWhetherTheServiceSaidTrue) {
    platform::ScriptedMessageBoxes boxes;
    Answer("true");
    EXPECT_TRUE(Service().ConnectionTest());
    Answer("no");
    EXPECT_FALSE(Service().ConnectionTest());
    EXPECT_EQ(Bodies().at(0), Golden("device_vXConnectionTest", ""));
    EXPECT_TRUE(boxes.Shown().empty()) << "telling the user is the caller's part";
    const std::string log = LogText();
    EXPECT_NE(log.find("INFO | ConnectionTest Initiated to " + settings_.WSDLURL + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("INFO | ConnectionTest Successful\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR | ConnectionTest Failed\n"), std::string::npos);

    settings_.WSDLURL = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    EXPECT_EQ(ErrorNumberOf([&] { static_cast<void>(Service().ConnectionTest()); }), 5001);
}

TEST_F(Operations, ConnectionTestKeepsTheCurrentUserAgent) {
    Service().CheckSerialNumber();
    EXPECT_TRUE(Service().ConnectionTest());
    EXPECT_EQ(UserAgentOf(1), Service().UserAgent() + " - 000123456");
    Service().ResetUserAgent();
    EXPECT_TRUE(Service().ConnectionTest());
    EXPECT_EQ(UserAgentOf(2), Service().UserAgent());
}

TEST_F(Operations, ErrorNumbersOverTheFailureKinds) {
    const struct {
        const char* name;
        Reply reply;
        int error;
        const char* result;
    } cases[] = {
        {"status 500 with a fault",
         HttpReply("500 Internal Server Error",
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"u\"><SOAP-ENV:Body><SOAP-ENV:Fault>"
                   "<faultcode>SOAP-ENV:Server</faultcode></SOAP-ENV:Fault></SOAP-ENV:Body>"
                   "</SOAP-ENV:Envelope>"),
         5001, ""},
        {"fault with 200",
         HttpReply("200 OK",
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"u\"><SOAP-ENV:Body>"
                   "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                   "<faultstring>bad</faultstring></SOAP-ENV:Fault>"
                   "</SOAP-ENV:Body></SOAP-ENV:Envelope>"),
         0, "SOAP-ENV:CLIENT"},
        {"malformed XML", HttpReply("200 OK", "<SOAP-ENV:Envelope><SOAP-ENV:Body><r>"), 5002, ""},
        {"wrong prefix",
         HttpReply("200 OK",
                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
                   "envelope/\"><soap:Body><r><v>TRUE</v></r></soap:Body>"
                   "</soap:Envelope>"),
         5002, ""},
        {"empty body", HttpReply("200 OK", ""), 5002, ""},
        {"connection reset", Reply{"", true, 0}, 5001, ""},
        {"status 404", HttpReply("404 Not Found", SoapEnvelope("TRUE")), 5001, ""},
        {"empty return", SoapReply(""), 0, ""},
        // Last: the peer serves one connection at a time and sleeps on after the time-out.
        {"too slow", Reply{SoapReply("TRUE").raw, false, 1500}, 5001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer_.SetHandler([reply = c.reply](const Received&) { return reply; });
        // A short time-out only where the peer is slow: a busy machine fails no other row.
        Service().Http().SetTimeoutMs(c.reply.delayMs > 0 ? 300 : THttpClient::kDefaultTimeoutMs);
        std::string result = "unset";
        EXPECT_EQ(ErrorNumberOf([&] {
                      result = Service().SendSoapMessage(
                          BuildEnvelope(settings_.WSDLURL, "device_vXConnectionTest", {}), true);
                  }),
                  c.error);
        if (c.error == 0) {
            EXPECT_EQ(result, c.result);
        }
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("ERROR | SendSoapMessage Error: 500 Msg: HTTP/1.1 500 Internal Server "
                       "Error\n"),
              std::string::npos);
    EXPECT_NE(log.find("ERROR | SendSoapMessage Result: <soapenv:Envelope"), std::string::npos);
    EXPECT_NE(log.find("ERROR | SendSoapMessage General Exception: "), std::string::npos);
    EXPECT_NE(log.find("ERROR | SendSoapMessage SoapRequest: <soapenv:Envelope"),
              std::string::npos);
}

// The message stays the bare number for the window's handlers; the cause names the URL and
// what went wrong, without any password.
TEST_F(Operations, ErrorsCarryTheUrlAndTheReason) {
    const std::string url = settings_.WSDLURL + "/device.php";
    const std::string closed = "127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    const struct {
        const char* name;
        std::string wsdl;  // empty: the peer's
        Reply reply;
        int number;
        std::string cause;  // the whole cause, or its start when it ends in "..."
    } cases[] = {
        {"status 500", "", HttpReply("500 Internal Server Error", ""), 5001,
         "POST " + url + ": HTTP/1.1 500 Internal Server Error"},
        {"malformed XML", "", HttpReply("200 OK", "<SOAP-ENV:Envelope>"), 5002,
         "POST " + url + ": The reply is not well-formed XML: ..."},
        {"no envelope", "", HttpReply("200 OK", "<a/>"), 5002,
         "POST " + url + ": The reply has no SOAP-ENV:Envelope element"},
        {"nobody listening", "http://" + closed, SoapReply("TRUE"), 5001,
         "POST http://" + closed + "/device.php: ..."},
        {"a password in the URL", "http://me:s3cret@" + closed, SoapReply("TRUE"), 5001,
         "POST http://me:********@" + closed + "/device.php: ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.WSDLURL = c.wsdl.empty() ? peer_.BaseUrl() + "/svc" : c.wsdl;
        peer_.SetHandler([reply = c.reply](const Received&) { return reply; });
        try {
            static_cast<void>(Service().PairDevice("me", "s3cret"));
            ADD_FAILURE() << "no error";
        } catch (const EServiceError& e) {
            EXPECT_EQ(e.Number(), c.number);
            EXPECT_EQ(std::string(e.what()), std::to_string(c.number));
            if (c.cause.ends_with("...")) {
                const std::string start = c.cause.substr(0, c.cause.size() - 3);
                EXPECT_EQ(e.Cause().substr(0, start.size()), start) << e.Cause();
                EXPECT_GT(e.Cause().size(), start.size()) << "a reason follows";
            } else {
                EXPECT_EQ(e.Cause(), c.cause);
            }
            EXPECT_EQ(e.Cause().find("s3cret"), std::string::npos) << e.Cause();
        }
    }
}

TEST_F(Operations, AReplyPastTheSizeCapIsANetworkFailureWithItsReasonLogged) {
    Service().Http().SetMaxReplyBytes(1u << 20);
    const std::string bomb = Gzip(SoapEnvelope(std::string(2u << 20, 'A')));
    peer_.SetHandler(
        [&](const Received&) { return HttpReply("200 OK", bomb, "Content-Encoding: gzip\r\n"); });
    try {
        static_cast<void>(Service().ConnectionTest());
        ADD_FAILURE() << "no error";
    } catch (const EServiceError& e) {
        EXPECT_EQ(e.Number(), 5001);
        EXPECT_EQ(e.Cause(), "POST " + settings_.WSDLURL + "/device.php: reply larger than 1 MiB");
    }
    EXPECT_NE(LogText().find("ERROR | SendSoapMessage Error: 23 Msg: reply larger than 1 MiB\n"),
              std::string::npos)
        << LogText();
}

TEST_F(Operations, ResultIsUpperCasedOnlyOnRequest) {
    Answer("true-ish é");
    const TStringList request = BuildEnvelope(settings_.WSDLURL, "device_vXConnectionTest", {});
    EXPECT_EQ(Service().SendSoapMessage(request, true), "TRUE-ISH é");
    EXPECT_EQ(Service().SendSoapMessage(request, false), "true-ish é");
}

TEST_F(Operations, UrlWithATrailingSlashIsJoinedAsItStands) {
    settings_.WSDLURL = peer_.BaseUrl() + "/svc/";
    EXPECT_TRUE(Service().CheckSerialNumber());
    EXPECT_EQ(peer_.Requests().at(0).target, "/svc//device.php");
    EXPECT_NE(Bodies()[0].find("xmlns:ws1=\"" + peer_.BaseUrl() + "/svc//\""), std::string::npos);
}

TEST_F(Operations, DeviceFailuresEndTheOperationBeforeAnyRequest) {
    device_->failReads = true;
    EXPECT_EQ(ErrorNumberOf([&] { Service().CheckSerialNumber(); }), 5003);
    EXPECT_EQ(ErrorNumberOf([&] { Service().UploadDeviceData("RM270"); }), 5003);
    EXPECT_EQ(ErrorNumberOf([&] { Service().PairDevice("a", "b"); }), 5003);
    EXPECT_TRUE(Bodies().empty());
}

}  // namespace
}  // namespace service_test
