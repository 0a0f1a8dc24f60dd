/*
 * Runs the service's message sequence against a scripted SOAP answer and compares what the user
 * would see and what stays behind: boxes, balloon, "Msg#" keys in the user's settings, log lines
 * and the request itself. A table of message lists drives one parameterised test, and the separate
 * tests after it cover repeated runs, logging, a failed request and the request header. The list
 * goes in through the peer's handler before the run, and the recorders are read after it. Clock
 * and date format are overrides of the platform layer that outlast a test, so whoever installs
 * them puts the former state back.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/appstrings.h"
#include "core/configuration.h"
#include "platform/clock.h"
#include "platform/locale_format.h"
#include "platform/message_box_form.h"
#include "platform/shell_services.h"
#include "session/show_messages.h"
#include "tests/support/service_fixture.h"

namespace service_test {
namespace {

// The sequence as the window and podctl run it, on the fixture's service and home.
class MessagesFixture : public ServiceFixture {
  protected:
    void ShowVorbixMessages() { workflow::ShowVorbixMessages(Service(), home_.IniPlaces()); }
};

// One record of the message list: version, target serial, model, date, id, text, remind, kind.
std::string R(const std::string& version, const std::string& target, const std::string& model,
              const std::string& date, const std::string& id, const std::string& text,
              const std::string& remind = "1", const std::string& kind = "0") {
    std::string fields;
    for (char c : version) {
        fields += c == '.' ? std::string("##") : std::string(1, c);
    }
    return fields + "##" + target + "##" + model + "##" + date + "##" + id + "##" + text + "##" +
           remind + "##" + kind;
}

// The numbering runs through general and personal boxes together: one personal and one general
// message give "1 of 2" under the personal title and "2 of 2" under the general one.
std::string General(const std::string& n, const std::string& m) {
    return appstrings::Text(appstrings::SMsgServiceMessageTitle) + " - " + n + " of " + m +
           " Messages";
}
std::string Personal(const std::string& n, const std::string& m) {
    return appstrings::Text(appstrings::SMsgPersonalMessageTitle) + " - " + n + " of " + m +
           " Messages";
}

constexpr const char* kSerial = "000123456";

struct SelectionCase {
    const char* name;
    // Records are joined with "$$". A trailing "$$" leaves an empty record, which is passed over.
    std::string list;
    // In list order, after filtering. Balloon messages, dismissed ones and records that do not
    // apply are not counted in the total of the captions.
    std::vector<ScriptedMessageBoxForms::Shown> boxes;
    std::string balloon;                 // empty: no balloon
    // A record of remind "0" is marked while the list is read, whether it goes to a box or the
    // balloon. Other box messages are marked only if the user checked the box. The keys have to
    // stand in the order in which the test looks them up, not in list order.
    std::vector<std::string> dismissed;  // "Msg#..." keys True afterwards
    // A bad date or a bad version number ends the run before anything is displayed, so good
    // records earlier in the list are not shown either; marks already made remain. An identifier
    // unfit for a settings key costs only its own record.
    std::string error;                   // the run's error line, if any
    // Keys set to true before the run. They are still set afterwards, so they belong in dismissed
    // as well.
    std::vector<std::string> dismissedBefore = {};
    // One answer per box, in the order of display. A box without an answer counts as not checked,
    // as the row with "Msg#8" shows.
    std::vector<bool> checked = {};
    bool serialUnreadable = false;
};

const SelectionCase kCases[] = {
    {"empty list", "", {}, "", {}, ""},
    {"records of 10 or 12 fields and a trailing empty record are skipped",
     R("5.0.0.0", "", "", "", "10", "ten")
             .substr(0, R("5.0.0.0", "", "", "", "10", "ten").rfind("##")) +
         "$$" + R("5.0.0.0", "", "", "", "12", "twelve") + "##x$$" +
         R("5.0.0.0", "", "", "", "11", "eleven") + "$$",
     {{General("1", "1"), "eleven"}},
     "",
     {},
     ""},
    {"dated today, later and earlier",
     R("5.0.0.0", "", "", "05/01/2011", "t", "today") + "$$" +
         R("5.0.0.0", "", "", "04/01/2011", "y", "yesterday") + "$$" +
         R("5.0.0.0", "", "", "12/01/2011", "w", "next week") + "$$" +
         R("5.0.0.0", "", "", "5/1/2011", "s", "short form"),
     {{General("1", "3"), "today"},
      {General("2", "3"), "next week"},
      {General("3", "3"), "short form"}},
     "",
     {},
     ""},
    {"versions part by part",
     R("5.0.0.0", "", "", "", "a", "5.0.0.0") + "$$" + R("5.1.12.0", "", "", "", "b", "5.1.12.0") +
         "$$" + R("5.2.11.191", "", "", "", "c", "same") + "$$" +
         R("5.2.11.192", "", "", "", "d", "newer build") + "$$" +
         R("6.0.0.0", "", "", "", "e", "next major") + "$$" +
         R("4.9.99.999", "", "", "", "f", "older major, higher minor"),
     {{General("1", "2"), "5.0.0.0"}, {General("2", "2"), "same"}},
     "",
     {},
     ""},
    {"personal records apply whatever their version",
     R("9.9.9.9", kSerial, "", "", "p", "for you") + "$$" +
         R("5.0.0.0", "999999999", "", "", "q", "for another device") + "$$" +
         R("5.0.0.0", "", "", "", "g", "for all"),
     {{Personal("1", "2"), "for you"}, {General("2", "2"), "for all"}},
     "",
     {},
     ""},
    {"a version field that is not read need not be an integer",
     R("6.0.0.0", "", "", "", "a", "skipped").replace(3, 1, "x") + "$$" +
         R("6.0.0.0", kSerial, "", "", "b", "personal").replace(3, 1, "x"),
     {{Personal("1", "1"), "personal"}},
     "",
     {},
     ""},
    {"a version field that is read and is not an integer ends the run",
     R("5.0.0.0", "", "", "", "a", "first") + "$$" +
         R("5.0.0.0", kSerial, "", "", "b", "personal").replace(3, 1, "x"),
     {},
     "",
     {},
     "ShowVorbixMessages Error: 'x' is not a valid integer value"},
    {"model filter",
     R("5.0.0.0", "", "KT410", "", "k", "kt410 only") + "$$" +
         R("5.0.0.0", "", "RM270", "", "r", "rm270 only") + "$$" +
         R("5.0.0.0", "", "rm270", "", "l", "case matters"),
     {{General("1", "1"), "rm270 only"}},
     "",
     {},
     ""},
    {"dismissed messages are skipped",
     R("5.0.0.0", "", "", "", "7", "dismissed") + "$$" + R("5.0.0.0", "", "", "", "8", "shown"),
     {{General("1", "1"), "shown"}},
     "",
     {"Msg#7"},
     "",
     {"Msg#7"}},
    {"remind 0 is marked at once, a checked box is marked after",
     R("5.0.0.0", "", "", "", "once", "once", "0") + "$$" +
         R("5.0.0.0", "", "", "", "b1", "first", "1") + "$$" +
         R("5.0.0.0", "", "", "", "b2", "second", "1") + "$$" +
         R("5.0.0.0", "", "", "", "b3", "third", "yes"),
     {{General("1", "4"), "once"},
      {General("2", "4"), "first"},
      {General("3", "4"), "second"},
      {General("4", "4"), "third"}},
     "",
     {"Msg#once", "Msg#b2"},
     "",
     {},
     {false, false, true, false}},
    {"balloon lines, and kinds that are not shown",
     R("5.0.0.0", "", "", "", "n1", "news one", "0", "1") + "$$" +
         R("5.0.0.0", "", "", "", "n2", "news two", "1", "1") + "$$" +
         R("5.0.0.0", "", "", "", "n3", "hidden", "1", "2") + "$$" +
         R("5.0.0.0", "", "", "", "n4", "hidden too", "1", ""),
     {},
     "Msg #n1: news one\nMsg #n2: news two\n",
     {"Msg#n1"},
     ""},
    {"a date in another format ends the run; earlier marks stay",
     R("5.0.0.0", "", "", "", "m1", "box", "0") + "$$" +
         R("5.0.0.0", "", "", "", "m2", "balloon", "1", "1") + "$$" +
         R("5.0.0.0", "", "", "2011-01-05", "m3", "iso date"),
     {},
     "",
     {"Msg#m1"},
     "ShowVorbixMessages Error: '2011-01-05' is not a valid date"},
    {"an identifier that cannot be a settings key leaves out its record alone",
     R("5.0.0.0", "", "", "", "a=b", "bad", "0") + "$$" +
         R("5.0.0.0", "", "", "", "b1", "first", "1") + "$$" +
         R("5.0.0.0", "", "", "", "n1", "news one", "0", "1"),
     {{General("1", "1"), "first"}},
     "Msg #n1: news one\n",
     {"Msg#b1", "Msg#n1"},
     "ShowVorbixMessages Error: message 'a=b' skipped: INI key must not contain '=' nor start "
     "with '[' or ';'",
     {},
     {true}},
    {"an unreadable serial makes general records personal",
     R("9.0.0.0", "", "", "", "u", "any version") + "$$" +
         R("5.0.0.0", kSerial, "", "", "v", "for the real serial"),
     {{Personal("1", "1"), "any version"}},
     "",
     {},
     "",
     {},
     {},
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SelectionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageSelection : public MessagesFixture,
                         public ::testing::WithParamInterface<SelectionCase> {
  protected:
    // The time is 10:30, not midnight, so a record dated 05/01/2011 is due only if the comparison
    // leaves the time of day out.
    MessageSelection() : clock_({2011, 1, 5, 10, 30, 0}) {
        previousClock_ = platform::InstallClock(&clock_);
        platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd/MM/yyyy", "/", ":"});
    }
    ~MessageSelection() override {
        // This body runs before the members are destroyed, so the platform layer lets go of clock_
        // while it still exists.
        platform::InstallClock(previousClock_);
        platform::OverrideDateTimeFormat(std::nullopt);
    }

    platform::FixedClock clock_;
    const platform::Clock* previousClock_;
    ScriptedMessageBoxForms forms_;
    platform::RecordingShellServices shell_;
};

TEST_P(MessageSelection, ShowsTheDueMessages) {
    const SelectionCase& c = GetParam();
    for (const std::string& key : c.dismissedBefore) {
        // Written to the user's settings, the same place the marks are read back from below.
        WriteIniBool(home_.IniPlaces(), "Messages Settings", key, true, ilUserFolder);
    }
    for (bool checked : c.checked) {
        forms_.Answer(checked);
    }
    // Must be set before the run: the serial number is read for the request and again decides
    // which records are personal.
    device_->failReads = c.serialUnreadable;
    const std::string list = c.list;
    peer_.SetHandler([list](const Received&) { return SoapReply(list); });

    ShowVorbixMessages();

    EXPECT_EQ(forms_.Boxes(), c.boxes);
    std::vector<std::string> balloons;
    // All balloon lines go out in a single call, so a case expects one entry or none.
    if (!c.balloon.empty()) {
        balloons.push_back("balloon " + appstrings::Text(appstrings::SMsgServiceMessageTitle) +
                           " | " + c.balloon);
    }
    EXPECT_EQ(shell_.Calls(), balloons);
    std::vector<std::string> marked;
    // Only these keys are looked up. A new case with another identifier needs its key here, or its
    // mark goes unnoticed.
    for (const char* record : {"Msg#7", "Msg#8", "Msg#once", "Msg#b1", "Msg#b2", "Msg#b3", "Msg#n1",
                               "Msg#n2", "Msg#m1", "Msg#m2"}) {
        if (ReadIniBool(home_.IniPlaces(), "Messages Settings", record, false, ilUserFolder)) {
            marked.push_back(record);
        }
    }
    EXPECT_EQ(marked, c.dismissed);
    const std::string log = LogText();
    if (c.error.empty()) {
        EXPECT_EQ(log.find("ShowVorbixMessages Error"), std::string::npos);
    } else {
        // The line break belongs to the search text, so a message with anything added at its end
        // does not match.
        EXPECT_NE(log.find("ERROR | " + c.error + "\n"), std::string::npos) << log;
    }
    // The request is always the same envelope; an unreadable serial goes out empty.
    ASSERT_EQ(Bodies().size(), 1u);
    EXPECT_NE(Bodies()[0].find("<ws1:device_vXGetMessages>\r\n<site_id>1</site_id>\r\n"
                               "<serial_number>" +
                               std::string(c.serialUnreadable ? "" : kSerial) +
                               "</serial_number>\r\n<device_model_name>RM270</device_model_name>"
                               "\r\n</ws1:device_vXGetMessages>\r\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageSelection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SelectionCase>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names. Case names must therefore still differ once their blanks and
                             // punctuation have become "_".
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

class Messages : public MessagesFixture {
  protected:
    // Only the date format is fixed here. The clock runs on unless a test installs its own, which
    // makes no difference to records without a date.
    Messages() {
        platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd/MM/yyyy", "/", ":"});
    }
    ~Messages() override { platform::OverrideDateTimeFormat(std::nullopt); }
    ScriptedMessageBoxForms forms_;
    platform::RecordingShellServices shell_;
};

// The first run sets "Msg#b", and the second reads it back and skips the record. Both runs get the
// same list, so the single balloon is due to the mark alone.
TEST_F(Messages, ABalloonMessageOfRemindZeroShowsOnce) {
    peer_.SetHandler([](const Received&) {
        return SoapReply(R("5.0.0.0", "", "", "", "b", "hello", "0", "1"));
    });
    ShowVorbixMessages();
    ShowVorbixMessages();
    EXPECT_EQ(shell_.Calls().size(), 1u);
}

TEST_F(Messages, DatesAreLoggedInTheUsersFormat) {
    platform::FixedClock clock({2011, 1, 5, 0, 0, 0});
    // The clock is a local object, so the former one is put back straight after the run, ahead of
    // the expectations.
    const platform::Clock* previous = platform::InstallClock(&clock);
    peer_.SetHandler(
        [](const Received&) { return SoapReply(R("5.0.0.0", "", "", "7/1/2011", "d", "x")); });
    ShowVorbixMessages();
    platform::InstallClock(previous);
    // The record says "7/1/2011"; the log shows the parsed date written out again with leading
    // zeros, not the text received.
    EXPECT_NE(LogText().find("DEBUG | ShowVorbixMessages DateSent: 07/01/2011 Now()= 05/01/2011\n"),
              std::string::npos);
}

TEST_F(Messages, TransportFailuresAreLoggedAndSwallowed) {
    peer_.SetHandler([](const Received&) { return HttpReply("500 Internal Server Error", ""); });
    EXPECT_NO_THROW(ShowVorbixMessages());
    // The HTTP status 500 arrives here as error number 5001. It goes to the log and no further, so
    // a failed message check does not disturb the caller.
    EXPECT_NE(LogText().find("ERROR | ShowVorbixMessages Error: 5001\n"), std::string::npos);
    EXPECT_TRUE(forms_.Boxes().empty());
}

TEST_F(Messages, TheUserAgentIsLeftAsItIs) {
    Service().CheckSerialNumber();
    ShowVorbixMessages();
    // The serial number check was request 0, so the message request is at index 1. The serial is a
    // suffix of the header alone: UserAgent() itself returns the text without it.
    EXPECT_EQ(peer_.Requests().at(1).Header("User-Agent"), Service().UserAgent() + " - 000123456");
    // Messages are not upper-cased.
    peer_.SetHandler(
        [](const Received&) { return SoapReply(R("5.0.0.0", "", "", "", "lc", "lower case")); });
    ShowVorbixMessages();
    ASSERT_EQ(forms_.Boxes().size(), 1u);
    EXPECT_EQ(forms_.Boxes()[0].text, "lower case");
}

}  // namespace
}  // namespace service_test
