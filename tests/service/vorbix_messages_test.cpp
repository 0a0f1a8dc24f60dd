#include "service/vorbix_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(VorbixMessages, OnlyRecordsOfElevenFieldsAreKeptWithTheirFieldsByPosition) {
    const std::string eleven = "5##2##11##191##000123456##RM270##05/01/2011##7##Hi <b>##0##1";
    const std::string ten = "1##2##3##4##t##m##d##id##text##r";
    const std::string twelve = ten + "##k##x";
    const std::string sparse = "a##b##c##d########e##f##g##";
    // An empty record between two delimiters, and one more after the last.
    const std::string list = ten + "$$" + eleven + "$$" + twelve + "$$$$" + sparse + "$$";
    const std::vector<TVorbixMessage> messages = ParseVorbixMessages(list);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (TVorbixMessage{"5", "2", "11", "191", "000123456", "RM270",
                                           "05/01/2011", "7", "Hi <b>", "0", "1"}));
    EXPECT_EQ(messages[1], (TVorbixMessage{"a", "b", "c", "d", "", "", "", "e", "f", "g", ""}))
        << "empty fields keep their places";
    EXPECT_TRUE(ParseVorbixMessages("").empty());
    EXPECT_TRUE(ParseVorbixMessages("$$").empty());
}

// A record for everybody and every version, changed by each case.
TVorbixMessage Message(const std::string& version, const std::string& target = "",
                       const std::string& model = "", const std::string& date = "") {
    TVorbixMessage m;
    std::string* parts[] = {&m.VersionMajor, &m.VersionMinor, &m.VersionRelease, &m.VersionBuild};
    std::size_t from = 0;
    for (std::string* part : parts) {
        const std::size_t dot = version.find('.', from);
        *part = version.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        from = dot == std::string::npos ? version.size() : dot + 1;
    }
    m.TargetSerialNumber = target;
    m.TargetModelName = model;
    m.DateSent = date;
    m.MessageId = "id";
    m.MessageText = "text";
    m.RemindFlag = "1";
    m.DisplayKind = "0";
    return m;
}

TMessageRecipient Recipient(const std::string& serial = "000123456") {
    return {{"5", "2", "11", "191"}, serial, "RM270", {2011, 1, 5, 23, 59, 0}, "dd/MM/yyyy"};
}

struct DueCase {
    const char* what;
    TVorbixMessage message;
    TMessageDue due;
    std::string serial = "000123456";
};

TEST(VorbixMessages, DueForThisProgramDeviceAndDay) {
    using enum TMessageDue;
    const DueCase cases[] = {
        {"an older version", Message("5.0.0.0"), DueGeneral},
        {"the same version", Message("5.2.11.191"), DueGeneral},
        {"each part by itself: 11 < 12", Message("5.1.12.0"), NotDue},
        {"a newer build", Message("5.2.11.192"), NotDue},
        {"an older major with a higher minor", Message("4.9.0.0"), NotDue},
        {"a next major", Message("6.0.0.0"), NotDue},
        {"for this device, any version", Message("9.9.9.9", "000123456"), DuePersonal},
        {"for another device", Message("5.0.0.0", "999999999"), NotDue},
        {"targets compare exactly", Message("5.0.0.0", "000123456 "), NotDue},
        {"for this model", Message("5.0.0.0", "", "RM270"), DueGeneral},
        {"for the other model", Message("5.0.0.0", "", "KT410"), NotDue},
        {"model names compare case-sensitively", Message("5.0.0.0", "", "rm270"), NotDue},
        {"personal, but for the other model", Message("5.0.0.0", "000123456", "KT410"), NotDue},
        {"dated today", Message("5.0.0.0", "", "", "05/01/2011"), DueGeneral},
        {"dated yesterday", Message("5.0.0.0", "", "", "04/01/2011"), NotDue},
        {"dated next week", Message("5.0.0.0", "", "", "12/01/2011"), DueGeneral},
        {"leading zeros left out", Message("5.0.0.0", "", "", "5/1/2011"), DueGeneral},
        {"personal and dated yesterday", Message("5.0.0.0", "000123456", "", "04/01/2011"), NotDue},
        {"no serial: an empty target is this device's", Message("9.0.0.0"), DuePersonal, ""},
        {"a field after the first unreached part is not read", Message("6.x.y.z"), NotDue},
        {"a past date is decided before the version is read",
         Message("x.0.0.0", "", "", "1/1/2011"), NotDue},
    };
    for (const DueCase& c : cases) {
        EXPECT_EQ(MessageDue(c.message, Recipient(c.serial)), c.due) << c.what;
    }
}

// A short date with a two-digit year ("dd-MM-yy", the Dutch one): 11 is 2011, not 1911.
TEST(VorbixMessages, ATwoDigitYearIsReadAsWindowsReadsIt) {
    TMessageRecipient recipient = Recipient();
    recipient.ShortDatePattern = "dd-MM-yy";
    EXPECT_EQ(MessageDue(Message("5.0.0.0", "", "", "07-01-11"), recipient),
              TMessageDue::DueGeneral);
    EXPECT_EQ(MessageDue(Message("5.0.0.0", "", "", "04-01-11"), recipient), TMessageDue::NotDue);
}

TEST(VorbixMessages, UnreadableFieldsRaise) {
    const struct {
        const char* what;
        TVorbixMessage message;
        std::string error;
    } cases[] = {
        {"a version field that is read", Message("5.x.0.0"), "'x' is not a valid integer value"},
        {"also in a personal record", Message("5.2.11.+", "000123456"),
         "'+' is not a valid integer value"},
        {"an empty version field", Message("5..0.0"), "'' is not a valid integer value"},
        {"a date in another format", Message("5.0.0.0", "", "", "2011-01-05"),
         "'2011-01-05' is not a valid date"},
        {"a date that does not exist", Message("5.0.0.0", "", "", "31/02/2011"),
         "'31/02/2011' is not a valid date"},
    };
    for (const auto& c : cases) {
        try {
            static_cast<void>(MessageDue(c.message, Recipient()));
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.error) << c.what;
        }
    }
}

}  // namespace
