// The six operations over real HTTP on 127.0.0.1, their answers over the service's states, the
// fault kinds and malformed requests.

#include "tests/support/podservice_test_support.h"
#include "tools/podservice/day_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using podservice_testing::Envelope;
using podservice_testing::InProcessService;
using podservice_testing::Item;
using podservice_testing::Kt410Data;
using podservice_testing::ResultText;
using podservice_testing::Rm270Data;
using podservice_testing::kCheck;
using podservice_testing::kGenerate;
using podservice_testing::kMessages;
using podservice_testing::kPair;
using podservice_testing::kTest;
using podservice_testing::kUpload;
using podservice_testing::PairParams;
using podservice_testing::Params;

// Values go into the envelope as they stand, so items must already be finished XML; tests use this
// to send broken blocks too. With empty items the transport holds just two line breaks, which the
// service must accept as an upload of no days. A KT410 upload has to pass its model, as the
// default is RM270.
Params UploadParams(const std::string& serial, const std::string& items,
                    const std::string& model = "RM270") {
    // The client puts the item blocks between the tags on lines of their own.
    return {{"serial_number", serial},
            {"device_model_name", model},
            {"device_data_record_transport", "\r\n" + items + "\r\n"},
            {"pm_version", "5.2.11.191"}};
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own service
// member and must add the accounts and pairings it relies on.
class ServiceTest : public ::testing::Test {
  protected:
    // The result text of a call answered with status 200.
    std::string Result(const std::string& operation, const Params& params) {
        // The checks are EXPECT, not ASSERT, because ASSERT can only return from a void function.
        // After a failure the method therefore runs on and ends in a text that matches no expected
        // answer.
        const auto reply = service.Call(operation, params);
        EXPECT_TRUE(reply.answered);
        EXPECT_EQ(reply.status, 200) << reply.body;
        const auto text = ResultText(reply.body);
        EXPECT_TRUE(text.has_value()) << reply.body;
        return text.value_or("<unreadable>");
    }
    // Callers that need the device for a later upload wrap this in ASSERT_EQ, so a failed pairing
    // ends the test there instead of showing up as a puzzling upload result.
    std::string Pair(const std::string& user, const std::string& password,
                     const std::string& serial, const std::string& model = "RM270") {
        return Result(kPair, PairParams(user, password, serial, model));
    }

    // Tests reach its data by requests and directly through OpenStore. A setting or fault written
    // directly must take effect in the next request, without a restart.
    InProcessService service;
};

// All rows run in order against the same service, so a row's answer depends on the pairings made
// by the rows before it.
TEST_F(ServiceTest, PairingAndCheckAnswersFollowTheAccountsAndDevices) {
    service.AddAccount("alice", "s3cret");
    service.AddAccount("bob", "hunter2");
    struct Case {
        const char* what;
        Params params;
        const char* expected;
    };
    // The order matters: bob is refused RM270A only because alice has paired it two rows earlier.
    // The wrong password differs from the right one in the case of a single letter, so a
    // comparison that ignores case would fail here.
    const std::vector<Case> cases = {
        {"unknown account", PairParams("carol", "s3cret", "RM270A"), "FALSE"},
        {"wrong password", PairParams("alice", "S3cret", "RM270A"), "FALSE"},
        {"empty password", PairParams("alice", "", "RM270A"), "FALSE"},
        {"another site", PairParams("alice", "s3cret", "RM270A", "RM270", "2"), "FALSE"},
        {"unknown model", PairParams("alice", "s3cret", "RM270A", "XX100"), "FALSE"},
        {"first pairing", PairParams("alice", "s3cret", "RM270A"), "TRUE"},
        {"again, same account", PairParams("alice", "s3cret", "RM270A"), "TRUE"},
        {"paired to another account", PairParams("bob", "hunter2", "RM270A"), "FALSE"},
        {"bob's own device", PairParams("bob", "hunter2", "KT410000000042", "KT410"), "TRUE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Result(kPair, c.params), c.expected) << c.what;

    // Serial and model must match together: KT410 with RM270A is refused although that serial is
    // paired, because it was paired as an RM270. An empty serial gets a plain FALSE, not a fault.
    const std::vector<std::pair<Params, const char*>> checks = {
        {{{"device_model_name", "RM270"}, {"serial_number", "RM270A"}}, "TRUE"},
        {{{"device_model_name", "KT410"}, {"serial_number", "KT410000000042"}}, "TRUE"},
        {{{"device_model_name", "KT410"}, {"serial_number", "RM270A"}}, "FALSE"},
        {{{"device_model_name", "RM270"}, {"serial_number", "RM270B"}}, "FALSE"},
        {{{"device_model_name", "RM270"}, {"serial_number", ""}}, "FALSE"},
    };
    // The failure label is the second parameter's value, so the serial number must stay second in
    // each row.
    for (const auto& [params, expected] : checks) {
        EXPECT_EQ(Result(kCheck, params), expected) << params[1].second;
    }
    // Bob's refused attempt must also have left the owner alone, which his FALSE by itself would
    // not show.
    const auto device = service.OpenStore().FindDevice("RM270A");
    ASSERT_TRUE(device);
    EXPECT_EQ(service.OpenStore().AccountById(device->accountId)->name, "alice");
}

TEST_F(ServiceTest, CredentialsWithMarkupCharactersArriveUnescaped) {
    // The account is stored with the bare characters while the request carries them as entities,
    // so pairing succeeds only if the service decodes the values before it compares them. Quotes
    // may stand unescaped in element text.
    service.AddAccount("a&b<c>", "p&<>\"'");
    EXPECT_EQ(Result(kPair, PairParams("a&amp;b&lt;c&gt;", "p&amp;&lt;&gt;\"'", "RM270X")), "TRUE");
}

TEST_F(ServiceTest, SerialGenerationIssuesIncreasingNineDigitNumbersUntilSwitchedOff) {
    const Params params = {{"device_model_name", "KT410"}};
    const std::string first = Result(kGenerate, params);
    const std::string second = Result(kGenerate, params);
    // The length is asserted before the conversions below, since std::stoll throws on text that
    // does not start with a number.
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
    // The numbers must be consecutive, not merely increasing, so nothing else may draw a serial
    // between the two calls.
    EXPECT_EQ(std::stoll(second), std::stoll(first) + 1);

    service.OpenStore().SetSetting("serial-generation", "off");
    EXPECT_EQ(Result(kGenerate, params), "0");
    // Generation is switched on again first, so that the "0" at the end can only come from running
    // out of numbers.
    service.OpenStore().SetSetting("serial-generation", "on");
    // The setting holds the number to be issued next, not the last one issued: the following call
    // returns 999999999 itself. The one after it would be 1000000000, which has ten digits, so the
    // answer is "0".
    service.OpenStore().SetSetting("next-serial", "999999999");
    EXPECT_EQ(Result(kGenerate, params), "999999999");
    EXPECT_EQ(Result(kGenerate, params), "0") << "no ten-digit number is issued";
}

TEST_F(ServiceTest, UploadStoresEveryWellFormedDayOfAPairedDevice) {
    service.AddAccount("alice", "s3cret");
    ASSERT_EQ(Pair("alice", "s3cret", "RM2700000000001"), "TRUE");
    std::string items;
    // Days are sent newest first: day 0 is 2011-01-20 and day 14 is 2011-01-06. The conditional
    // adds the leading zero that dates below 10 need.
    for (int day = 0; day < 15; ++day) {
        const int date = 20 - day;
        items += Item("2011-01-" + std::string(date < 10 ? "0" : "") + std::to_string(date),
                      Rm270Data(7, day));
    }
    EXPECT_EQ(Result(kUpload, UploadParams("RM2700000000001", items)), "TRUE");
    // DaysOf gives the days in ascending order whatever the order of upload, so the first item
    // sent, made with index 0, is found at the back.
    const auto days = service.OpenStore().DaysOf("RM2700000000001");
    ASSERT_EQ(days.size(), 15u);
    EXPECT_EQ(days.front().day, "2011-01-06");
    EXPECT_EQ(days.back().day, "2011-01-20");
    EXPECT_EQ(days.back().data, Rm270Data(7, 0));
    EXPECT_EQ(days.back().pmVersion, "5.2.11.191");

    // A later upload of the same day replaces it; the others stay.
    EXPECT_EQ(Result(kUpload, UploadParams("RM2700000000001", Item("2011-01-20", Rm270Data(8, 0)))),
              "TRUE");
    // The count stays at 15 because the day was overwritten, not added. The list read before the
    // second upload serves as the reference for an untouched day.
    const auto after = service.OpenStore().DaysOf("RM2700000000001");
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after.back().data, Rm270Data(8, 0));
    EXPECT_EQ(after.front().data, days.front().data);

    // No item at all is a valid, empty upload.
    EXPECT_EQ(Result(kUpload, UploadParams("RM2700000000001", "")), "TRUE");
}

TEST_F(ServiceTest, UploadRefusesUnpairedDevicesAndMalformedItemsAndStoresNothingThen) {
    service.AddAccount("alice", "s3cret");
    ASSERT_EQ(Pair("alice", "s3cret", "RM270P"), "TRUE");
    ASSERT_EQ(Pair("alice", "s3cret", "KT410000000007", "KT410"), "TRUE");
    // This valid item stands in front of the faulty one in several rows. A service that stored
    // items as it read them would keep it, and the check for an empty store after the loop would
    // fail.
    const std::string good = Item("2011-01-05", Rm270Data(1, 0));
    const std::string rm = Rm270Data(1, 1);
    struct Case {
        const char* what;
        std::string serial, model, items;
    };
    // Each row is meant to break one rule. The 508 characters of the short record are 127 whole
    // Base64 groups, so they still decode, to 381 bytes, and must be refused for their length. The
    // padded record is 32 characters of well-formed Base64, but the "=" makes it decode to 23
    // bytes. The rows with foreign characters replace as many bytes as they insert, which keeps
    // the length right and leaves the alphabet as the only fault.
    const std::vector<Case> cases = {
        {"unpaired serial", "RM270Q", "RM270", good},
        {"wrong model for the device", "RM270P", "KT410", Item("2011-01-05", Kt410Data(1, 0))},
        {"KT410 record sent as RM270", "RM270P", "RM270", Item("2011-01-05", Kt410Data(1, 0))},
        {"short record", "RM270P", "RM270", good + Item("2011-01-04", rm.substr(0, 508))},
        {"padded Base64", "KT410000000007", "KT410",
         Item("2011-01-05", Kt410Data(1, 0).substr(0, 31) + "=")},
        {"not Base64", "RM270P", "RM270", good + Item("2011-01-04", "!" + rm.substr(1))},
        {"bytes beyond the alphabet", "RM270P", "RM270",
         good + Item("2011-01-04", "\xc3\xa9" + rm.substr(2))},
        {"no such date", "RM270P", "RM270", good + Item("2011-02-30", rm)},
        {"mismatched days", "RM270P", "RM270",
         "<item><fromDate>2011-01-04 00:00:00</fromDate><toDate>2011-01-05 "
         "23:59:59</toDate><data>" +
             rm + "</data></item>"},
        {"wrong hours", "RM270P", "RM270",
         "<item><fromDate>2011-01-04 01:00:00</fromDate><toDate>2011-01-04 "
         "23:59:59</toDate><data>" +
             rm + "</data></item>"},
        {"missing data", "RM270P", "RM270",
         "<item><fromDate>2011-01-04 00:00:00</fromDate><toDate>2011-01-04 "
         "23:59:59</toDate></item>"},
        {"other element", "RM270P", "RM270", good + "<day/>"},
        {"stray text", "RM270P", "RM270", good + "text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Result(kUpload, UploadParams(c.serial, c.items, c.model)), "FALSE") << c.what;
    }
    // One check after the loop covers all rows, as no upload before it in this test may have
    // stored anything.
    EXPECT_TRUE(service.OpenStore().AllDays().empty());
    // A correct upload for the same KT410 device succeeds, so the refusals above came from the
    // items and not from the device or its pairing.
    EXPECT_EQ(Result(kUpload,
                     UploadParams("KT410000000007", Item("2011-01-05", Kt410Data(1, 7)), "KT410")),
              "TRUE");
}

TEST_F(ServiceTest, ConnectionTestAnswersTrue) {
    EXPECT_EQ(Result(kTest, {}), "TRUE");
}

TEST_F(ServiceTest, MessagesComeAsElevenFieldRecordsForThisDeviceOnly) {
    // This handle stays open while the service answers, and the replacement further down is
    // written through it as well.
    auto store = service.OpenStore();
    // Empty serial and model fields address every device, whereas the next two messages are each
    // bound to one serial.
    store.PutMessage({"news", "Hello <b>all</b>", "", "", "5.0.0.0", "", "0", "0"});
    store.PutMessage({"mine", "For you", "RM270A", "RM270", "0.0.0.0", "01/02/2011", "1", "1"});
    store.PutMessage({"other", "Not for you", "RM270B", "", "0.0.0.0", "", "0", "0"});
    const Params params = {
        {"site_id", "1"}, {"serial_number", "RM270A"}, {"device_model_name", "RM270"}};
    // The version is split at its dots into the first four fields; serial, model, date, name, text
    // and two flags follow. The run of eight # signs is four separators around three empty fields:
    // serial, model and date. Records are joined by $$, with none after the last.
    EXPECT_EQ(Result(kMessages, params),
              "5##0##0##0########news##Hello <b>all</b>##0##0$$"
              "0##0##0##0##RM270A##RM270##01/02/2011##mine##For you##1##1");
    // Another site gets an empty but readable result, not a fault.
    EXPECT_EQ(
        Result(kMessages,
               {{"site_id", "2"}, {"serial_number", "RM270A"}, {"device_model_name", "RM270"}}),
        "");
    // The replaced message keeps its place.
    EXPECT_TRUE(store.PutMessage({"news", "Changed", "", "", "5.0.0.0", "", "0", "0"}));
    // A request without a serial, for another model, must get just the message addressed to
    // everyone. With one record there is no $$ in the list.
    const std::string list = Result(
        kMessages, {{"site_id", "1"}, {"serial_number", ""}, {"device_model_name", "KT410"}});
    EXPECT_EQ(list, "5##0##0##0########news##Changed##0##0");
}

// This is a plain TEST because the site id is given to the service's constructor, while the
// fixture builds its service with the default.
TEST(ServiceSiteId, AConfiguredSiteIdIsTheOneThatPairs) {
    InProcessService service("42");
    service.AddAccount("alice", "s3cret");
    auto result = [&](const std::string& site) {
        return ResultText(
            service.Call(kPair, PairParams("alice", "s3cret", "RM270S", "RM270", site)).body);
    };
    EXPECT_EQ(result("1"), "FALSE");
    EXPECT_EQ(result("42"), "TRUE");
}

TEST_F(ServiceTest, MalformedRequestsGetSoapFaultsWithStatus500) {
    // Rows built with the real SOAP namespace get past the envelope check and fail for their body
    // alone. The "not SOAP" row has the right element names but no such namespace.
    const std::string soap = "http://schemas.xmlsoap.org/soap/envelope/";
    // Requests that cannot be read as a call get a fault with status 500, unlike a well-formed
    // call that is refused, which gets FALSE with status 200. The parameter rows cover a missing,
    // a repeated and a nested value.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty body", ""},
        {"not XML", "this is not XML"},
        {"unclosed", Envelope(kTest, {}).substr(0, 60)},
        {"not SOAP",
         "<Envelope><Body><ws1:device_vXConnectionTest xmlns:ws1=\"x\"/></Body></Envelope>"},
        {"no body", "<s:Envelope xmlns:s=\"" + soap + "\"><s:Header/></s:Envelope>"},
        {"empty body element", "<s:Envelope xmlns:s=\"" + soap + "\"><s:Body/></s:Envelope>"},
        {"unknown operation", Envelope("device_vXFormatDisk", {})},
        {"missing parameter", Envelope(kCheck, {{"device_model_name", "RM270"}})},
        {"repeated parameter", Envelope(kCheck, {{"device_model_name", "RM270"},
                                                 {"serial_number", "A"},
                                                 {"serial_number", "B"}})},
        {"parameter with elements",
         Envelope(kCheck, {{"device_model_name", "<b>RM270</b>"}, {"serial_number", "A"}})},
        {"entity declaration",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
             Envelope(kCheck, {{"device_model_name", "&e;"}, {"serial_number", "A"}})},
        {"too large", std::string(podservice::kMaxRequestBytes + 10, 'x')},
    };
    for (const auto& [what, body] : cases) {
        const auto reply = service.Post("/device.php", body);
        ASSERT_TRUE(reply.answered) << what;
        EXPECT_EQ(reply.status, 500) << what;
        EXPECT_NE(reply.body.find("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"),
                  std::string::npos)
            << what << ": " << reply.body;
        // Entries in /etc/passwd usually begin with "root:", so finding it would mean that the
        // external entity was expanded into the answer.
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << what;
    }
    EXPECT_EQ(Result(kTest, {}), "TRUE") << "the service still answers";
}

// Each fault kind, set for one operation while the others answer as usual.
TEST_F(ServiceTest, FaultKindsChangeTheAnswerOfTheirOperationOnly) {
    using podservice::Fault;
    // An unanswered call is expected to have status 0 and no result. An empty string as the result
    // differs from nullopt: it is an answer that could be read and holds nothing.
    struct Case {
        Fault fault;
        bool answered;
        int status;
        std::optional<std::string> result;  // as the client would read it
    };
    // The first two kinds carry the same fault code and differ in the HTTP status alone. The
    // answer "a<b&c" must come back unchanged, so the service has to escape it on the way out.
    const std::vector<Case> cases = {
        {{kTest, "http500", ""}, true, 500, "SOAP-ENV:Server"},
        {{kTest, "fault200", ""}, true, 200, "SOAP-ENV:Server"},
        {{kTest, "malformed", ""}, true, 200, std::nullopt},
        {{kTest, "wrong-prefix", ""}, true, 200, std::nullopt},
        {{kTest, "empty", ""}, true, 200, std::nullopt},
        {{kTest, "answer", "true"}, true, 200, "true"},
        {{kTest, "answer", ""}, true, 200, ""},
        {{kTest, "answer", "a<b&c"}, true, 200, "a<b&c"},
        {{kTest, "delay", "300"}, true, 200, "TRUE"},
        {{kTest, "reset", ""}, false, 0, std::nullopt},
        {{"all", "answer", "X"}, true, 200, "X"},
    };
    for (const Case& c : cases) {
        service.OpenStore().SetFault(c.fault);
        // The steady clock is used because it never jumps when the system time is adjusted, which
        // could spoil the measured delay.
        const auto start = std::chrono::steady_clock::now();
        const auto reply = service.Call(kTest, {});
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string what = c.fault.operation + " " + c.fault.kind + " " + c.fault.arg;
        EXPECT_EQ(reply.answered, c.answered) << what;
        EXPECT_EQ(reply.status, c.status) << what;
        EXPECT_EQ(ResultText(reply.body), c.result) << what << ": " << reply.body;
        // Only a lower bound is checked, as a busy machine may take any amount longer.
        if (c.fault.kind == "delay") {
            EXPECT_GE(took, std::chrono::milliseconds(300));
        }
        // Three kinds leave the client with no readable result, so the body is examined to tell
        // this one and the wrong prefix apart from a malformed answer.
        if (c.fault.kind == "empty") {
            EXPECT_TRUE(reply.body.empty());
        }
        if (c.fault.kind == "wrong-prefix") {
            EXPECT_NE(reply.body.find("<soap:Envelope"), std::string::npos) << reply.body;
        }
        if (c.fault.kind == "http500") {
            EXPECT_NE(reply.body.find("<SOAP-ENV:Fault>"), std::string::npos) << reply.body;
        }
        // Another operation is not touched, except by a fault for all of them.
        const auto other =
            ResultText(service.Call(kGenerate, {{"device_model_name", "KT410"}}).body);
        if (c.fault.operation == "all") {
            EXPECT_EQ(other, "X");
        } else {
            // An unreadable answer is turned into "0", the same text the service gives when it
            // issues no number, so this one comparison catches both failures.
            EXPECT_NE(other.value_or("0"), "0") << what;
        }
        // The fault stays in the store until it is cleared under the name it was set for. Left in
        // place, it would spoil the following rows and the final check.
        service.OpenStore().ClearFault(c.fault.operation);
    }
    EXPECT_EQ(Result(kTest, {}), "TRUE");
}

TEST_F(ServiceTest, AnAnswerFaultReplacesTheOperationWithoutRunningIt) {
    service.AddAccount("alice", "s3cret");
    ASSERT_EQ(Pair("alice", "s3cret", "RM270F"), "TRUE");
    // The device is paired and the item is well formed, so without the fault this upload would
    // answer TRUE and store a day. FALSE together with an empty store shows that the operation was
    // not run.
    service.OpenStore().SetFault({kUpload, "answer", "FALSE"});
    EXPECT_EQ(Result(kUpload, UploadParams("RM270F", Item("2011-01-05", Rm270Data(1, 0)))),
              "FALSE");
    EXPECT_TRUE(service.OpenStore().DaysOf("RM270F").empty());
}

}  // namespace

namespace {

// A pairing envelope with the operation element and each parameter written by the caller.
std::string PairEnvelope(
    const std::string& open, const std::string& close, const std::string& serial,
    const std::function<std::string(const std::string&, const std::string&)>& parameter) {
    // The envelope declares ws1 here, so the caller's operation element and parameters may use
    // that prefix without a declaration of their own. The caller must pass a closing tag that fits
    // the opening one.
    std::string text =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ws1=\"http://127.0.0.1/ws/\">\r\n<soapenv:Header/>\r\n<soapenv:Body>\r\n" +
        open + "\r\n";
    for (const auto& [name, value] : PairParams("alice", "s3cret", serial))
        text += parameter(name, value) + "\r\n";
    return text + close + "\r\n</soapenv:Body>\r\n</soapenv:Envelope>\r\n";
}

}  // namespace

// Parameters are read by their namespace, never by the text of their prefix.
TEST_F(ServiceTest, ParametersUnqualifiedOrInTheOperationsNamespaceAreReadWhateverThePrefix) {
    service.AddAccount("alice", "s3cret");
    // This must be the same URI that PairEnvelope binds to ws1, otherwise the rows that declare it
    // themselves would land in a foreign namespace.
    const std::string ns = "http://127.0.0.1/ws/";
    const std::string open = std::string("<ws1:") + kPair + ">";
    const std::string close = std::string("</ws1:") + kPair + ">";
    using Writer = std::function<std::string(const std::string&, const std::string&)>;
    const Writer plain = [](const std::string& n, const std::string& v) {
        return "<" + n + ">" + v + "</" + n + ">";
    };
    // The inner lambda copies prefix and declaration, because the writer is called after the
    // temporaries passed in here are gone.
    auto prefixed = [](const std::string& prefix, const std::string& declaration) {
        return Writer([=](const std::string& n, const std::string& v) {
            return "<" + prefix + ":" + n + declaration + ">" + v + "</" + prefix + ":" + n + ">";
        });
    };
    // Only the serial number is written differently and the rest stay unqualified, so a refusal
    // can name no other parameter.
    auto onlySerial = [&](const Writer& serialWriter) {
        return Writer([=](const std::string& n, const std::string& v) {
            return n == "serial_number" ? serialWriter(n, v) : plain(n, v);
        });
    };
    // Each parameter declares the default namespace for itself, unlike the row where the operation
    // element declares it once and the parameters inherit it.
    const Writer defaultNs = [&](const std::string& n, const std::string& v) {
        return "<" + n + " xmlns=\"" + ns + "\">" + v + "</" + n + ">";
    };
    struct Case {
        const char* what;
        std::string envelope;
        const char* refusal;  // nullptr: paired; else a text of the fault
    };
    // NS2 and NS7 write the same prefix ws1, but NS7 rebinds it to urn:other on the element and
    // must be refused. NS3 uses another prefix for the right namespace and must pass. Both would
    // come out wrong if the service compared prefixes.
    const std::vector<Case> cases = {
        {"unqualified, as the tray application sends", PairEnvelope(open, close, "NS1", plain),
         nullptr},
        {"qualified with ws1", PairEnvelope(open, close, "NS2", prefixed("ws1", "")), nullptr},
        {"qualified with a prefix of its own",
         PairEnvelope(open, close, "NS3", prefixed("tns", " xmlns:tns=\"" + ns + "\"")), nullptr},
        {"in a default namespace",
         PairEnvelope(std::string("<") + kPair + " xmlns=\"" + ns + "\">",
                      std::string("</") + kPair + ">", "NS4", plain),
         nullptr},
        {"each in a default namespace of its own", PairEnvelope(open, close, "NS5", defaultNs),
         nullptr},
        {"mixed", PairEnvelope(open, close, "NS6", onlySerial(prefixed("ws1", ""))), nullptr},
        {"in a foreign namespace",
         PairEnvelope(open, close, "NS7", onlySerial(prefixed("ws1", " xmlns:ws1=\"urn:other\""))),
         "parameter serial_number is in the namespace urn:other"},
        {"in a foreign default namespace",
         PairEnvelope(open, close, "NS8",
                      onlySerial([](const std::string& n, const std::string& v) {
                          return "<" + n + " xmlns=\"urn:other\">" + v + "</" + n + ">";
                      })),
         "parameter serial_number is in the namespace urn:other"},
        {"with an undeclared prefix",
         PairEnvelope(open, close, "NS9", onlySerial(prefixed("x", ""))),
         "parameter serial_number has the undeclared prefix x"},
    };
    for (const Case& c : cases) {
        const auto reply = service.Post("/device.php", c.envelope);
        // The serial is cut out of the envelope as the first capital "NS" and one digit; the
        // lowercase xmlns does not match. A tenth row named NS10 would be looked up as NS1.
        const std::string serial = c.envelope.substr(c.envelope.find("NS"), 3);
        const auto device = service.OpenStore().FindDevice(serial);
        if (!c.refusal) {
            EXPECT_EQ(reply.status, 200) << c.what << ": " << reply.body;
            EXPECT_EQ(ResultText(reply.body), "TRUE") << c.what;
            ASSERT_TRUE(device) << c.what;
            EXPECT_EQ(device->model, "RM270") << c.what;
        } else {
            EXPECT_EQ(reply.status, 500) << c.what;
            EXPECT_NE(reply.body.find(c.refusal), std::string::npos)
                << c.what << ": " << reply.body;
            // A refused envelope must not leave a pairing behind, even though its credentials are
            // right.
            EXPECT_FALSE(device) << c.what;
        }
    }
}
