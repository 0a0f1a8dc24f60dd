// The upload's core: the day table and dates, the item blocks in the one request, and the flags
// set only after "TRUE", against a recording HTTP peer on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/configuration.h"
#include "core/logfile.h"
#include "device/kt410.h"
#include "device/orv_device.h"
#include "platform/dynamic_library.h"
#include "platform/message_box.h"
#include "service/service_client.h"
#include "session/upload_core.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_peer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using workflow::TUploadProgress;

// The device objects bind the real driver library; on an empty simulated bus it finds nothing,
// and the fakes below answer the model operations themselves.
class DriverEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Created here and not with the object itself, which is built during static
        // initialisation, before GoogleTest runs. The folder stays empty, so the library sees a
        // bus without devices.
        bus_.emplace();
        ::setenv("RMDLL_SIMULATOR", bus_->Root().c_str(), 1);
        platform::OverrideLibraryLocation(kDriverLibraryName, RMDLL_LIBRARY_FILE);
    }
    void TearDown() override {
        // The library location is reset first, then the folder is deleted with the optional.
        platform::OverrideLibraryLocation(kDriverLibraryName, std::nullopt);
        bus_.reset();
    }

  private:
    std::optional<testing_support::TempFolder> bus_;
};

// GoogleTest takes ownership of the environment and deletes it. The variable exists only so that
// the registration happens before main.
[[maybe_unused]] ::testing::Environment* const kDriver =
    ::testing::AddGlobalTestEnvironment(new DriverEnvironment);

// What the device and the service did, in one order: the peer's handler runs while the client
// waits for it, so "request" lands between the device calls around it.
class CallLog {
  public:
    void Add(const std::string& call) {
        // The peer's handler and the test add entries from different threads.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    // Returns a copy made under the lock, so the caller can walk through it while entries are
    // still being added.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// An RM270 as the upload sees it: fourteen flag bytes, a day text per index, and a read that can
// be made to fail like a device command that keeps failing.
class FakeRM270 : public ORVDeviceClass {
  public:
    // The flag string begins with day 1; today has no character in it.
    FakeRM270(CallLog& log, std::string flags) : log_(log), flags_(std::move(flags)) {}

    std::string GetSerialNumber() override { return "RM2700000000042"; }
    TBuff ReadFlagStatus() override {
        log_.Add("flags");
        TBuff bytes;
        for (char c : flags_)
            bytes.push_back(c == '1' ? 1 : 0);
        return bytes;
    }
    std::string ReadData(std::uint8_t DayIndex) override {
        // Logged before the failure is thrown, so a read that fails is still the last entry in the
        // log.
        log_.Add("read " + std::to_string(DayIndex));
        if (DayIndex == failReadAt)
            throw EDeviceError();
        return DayText(DayIndex);
    }
    void SetFlagStatus(std::uint8_t DayIndex) override {
        log_.Add("set " + std::to_string(DayIndex));
    }

    // 512 characters that tell the days apart, with a "+" and a "/" as Base64 has them.
    static std::string DayText(int dayIndex) {
        // Day 0 is made of "A", day 14 of "O". With the two closing characters the length is 510 +
        // 2 = 512, the DataLength expected further down.
        return std::string(510, static_cast<char>('A' + dayIndex)) + "+/";
    }

    // -1 equals no day index, since an index is an unsigned byte; reads succeed until a test sets
    // a day.
    int failReadAt = -1;

  private:
    CallLog& log_;
    std::string flags_;
};

// The KT410's own flag answer, with the day reads recorded.
class FakeKT410 : public KT410Class {
  public:
    explicit FakeKT410(CallLog& log) : log_(log) {}
    std::string GetSerialNumber() override { return "KT410123456789"; }
    // ReadFlagStatus and SetFlagStatus are not overridden, so neither "flags" nor "set" appears in
    // the log for this model. What was passed on for flagging can be seen only in the upload's
    // result.
    std::string ReadData(std::uint8_t DayIndex) override {
        log_.Add("read " + std::to_string(DayIndex));
        return std::string(32, static_cast<char>('a' + DayIndex));
    }

  private:
    CallLog& log_;
};

// The minutes are fixed at 30, so an expected 00:00:00 or 23:59:59 cannot come from the clock's
// own time.
platform::LocalDateTime At(int year, int month, int day, int hour = 10) {
    return {year, month, day, hour, 30, 0};
}

class Upload : public ::testing::Test {
  protected:
    // The peer's handler uses calls_ and answer_, which are declared before peer_ and so are built
    // before it and destroyed after it. A test that calls SetHandler replaces this handler,
    // including the "request" entry, and has to add that entry itself if it checks the order.
    Upload()
        : log_("workflow_test.log"), peer_([this](const service_test::Received& r) {
              calls_.Add("request");
              return answer_(r);
          }) {
        LogFile = &log_;
        // The log level is a global, so it is saved here and put back in the destructor. The
        // failure tests need it high enough for their lines to reach the file.
        savedLevel_ = DBG_LVL;
        DBG_LVL = 3;
        settings_.WSDLURL = peer_.BaseUrl() + "/svc";
        settings_.DeviceFile = "device.php";
        // Built in the body because the client needs the address of the running peer, which has
        // only just been put into settings_.
        service_ = std::make_unique<TServiceClient>(settings_, BuildUserAgent());
    }
    ~Upload() override {
        // The global pointer is cleared before log_ is destroyed, so later code does not write to
        // a dead log.
        LogFile = nullptr;
        DBG_LVL = savedLevel_;
    }

    workflow::TUploadResult Run(ORVDeviceClass& device, const std::string& model = "RM270",
                                bool dryRun = false) {
        // UploadDays refuses a service that points at another device, so the two are matched
        // first.
        service_->SetDevice(&device);
        // The null pointer stands for the date warning setting: without one no message box is
        // shown. Tests of the warning call UploadDays directly.
        workflow::TUploadRequest request{model, home_.IniPlaces(), nullptr, dryRun};
        // Progress is appended to progress_ and not cleared between runs. A test that runs twice
        // has to clear it itself.
        return workflow::UploadDays(device, *service_, request, clock_,
                                    [this](const TUploadProgress& p) { progress_.push_back(p); });
    }
    std::vector<std::string> Bodies() const {
        std::vector<std::string> bodies;
        for (const service_test::Received& r : peer_.Requests())
            bodies.push_back(r.body);
        return bodies;
    }
    std::string LogText() const {
        return testing_support::ReadFile(log_.Path() + "/" + log_.FileName());
    }

    testing_support::TempHome home_;
    TLogFile log_;
    int savedLevel_ = 0;
    CallLog calls_;
    std::function<service_test::Reply(const service_test::Received&)> answer_ =
        [](const service_test::Received&) { return service_test::SoapReply("TRUE"); };
    service_test::TestPeer peer_;
    TSettings settings_;
    std::unique_ptr<TServiceClient> service_;
    // 22 December leaves room for fourteen days back within the month, down to the 8th. Tests
    // about month and year ends set another date.
    platform::FixedClock clock_{At(2010, 12, 22)};
    std::vector<TUploadProgress> progress_;
};

// --- dates -----------------------------------------------------------------------------------

struct DateCase {
    platform::LocalDateTime today;
    int dayIndex;
    const char* date;
};

TEST(UploadDates, CountBackAcrossMonthYearAndLeapDay) {
    // 2000 is a leap year and 2100 is not, because a century must divide by 400. So one day before
    // 1 March 2100 is 28 February, while fourteen days before 14 March 2000 is the 29th. The row
    // at half past midnight shows that an early hour does not cost an extra day.
    const DateCase cases[] = {
        {At(2010, 12, 22), 0, "2010-12-22"},  {At(2010, 12, 22), 2, "2010-12-20"},
        {At(2011, 1, 5), 5, "2010-12-31"},    {At(2011, 1, 5), 14, "2010-12-22"},
        {At(2012, 3, 1), 1, "2012-02-29"},    {At(2013, 3, 1), 1, "2013-02-28"},
        {At(2000, 3, 14), 14, "2000-02-29"},  {At(2100, 3, 1), 1, "2100-02-28"},
        {At(2024, 5, 1, 0), 1, "2024-04-30"}, {At(2024, 10, 3), 3, "2024-09-30"},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(workflow::FromDateOf(c.today, c.dayIndex), std::string(c.date) + " 00:00:00")
            << c.date;
        EXPECT_EQ(workflow::ToDateOf(c.today, c.dayIndex), std::string(c.date) + " 23:59:59")
            << c.date;
    }
    // 30 February is rejected, not carried over to 2 March, even with nothing to count back.
    EXPECT_THROW(workflow::DayDate(At(2011, 2, 30), 0), std::runtime_error);
}

TEST(UploadDates, ReadingPercentRoundsEachFifteenth) {
    std::vector<int> percents;
    for (int i = 0; i < workflow::kUploadDays; ++i)
        percents.push_back(workflow::ReadingPercent(i));
    // The value is (i + 1) / 15 in percent, rounded to the nearest: index 0 gives 6.67, so 7,
    // index 1 gives 13.3, so 13, and the last index gives exactly 100.
    EXPECT_THAT(percents, ElementsAre(7, 13, 20, 27, 33, 40, 47, 53, 60, 67, 73, 80, 87, 93, 100));
}

TEST(UploadDates, DayTableShiftsTheFlagsByOneDay) {
    TBuff flags(14, 0);
    // The device's first byte belongs to yesterday, so flags[0] lands in table[1] and flags[13] in
    // table[14]. table[0] stays 0, which is why today is sent at every upload. The 7 shows that
    // the byte is carried over as it is, not reduced to 1.
    flags[0] = 1;
    flags[13] = 7;
    const workflow::TDayTable table = workflow::BuildDayTable(flags);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 1);
    EXPECT_EQ(table[14], 7);
    // Exactly fourteen bytes are accepted. One too few or too many would assign flags to the wrong
    // days.
    EXPECT_THROW(workflow::BuildDayTable(TBuff(13, 0)), std::runtime_error);
    EXPECT_THROW(workflow::BuildDayTable(TBuff(15, 0)), std::runtime_error);
}

// --- the upload --------------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    // The character at position k, counted from zero, is day k + 1: "10100000000001" has its ones
    // at 0, 2 and 13, so days 1, 3 and 14 are left out.
    const char* flags;          // day 1 first
    std::vector<int> daysRead;  // ascending, today first
};

class UploadFlags : public Upload, public ::testing::WithParamInterface<FlagCase> {};

// The request carries exactly the unflagged days, today always, in ascending day index, each as
// an item block with its dates; after "TRUE" exactly those days are flagged, after the request.
TEST_P(UploadFlags, SendsTheUnflaggedDaysAndFlagsThemAfterTrue) {
    const FlagCase& c = GetParam();
    FakeRM270 device(calls_, c.flags);
    const workflow::TUploadResult result = Run(device);

    // The whole order is built here: flags once, then all reads, one request, then the flags set.
    // A day flagged before the service has answered would be lost if the request failed.
    std::vector<std::string> expectedCalls = {"flags"};
    std::string items;
    std::vector<workflow::TUploadDay> expectedDays;
    for (int day : c.daysRead) {
        expectedCalls.push_back("read " + std::to_string(day));
        // Taken from the function under test; its results are checked against fixed dates in the
        // UploadDates tests.
        const std::string date = workflow::DayDate(clock_.Now(), day);
        items += "<item>\r\n<fromDate>" + date + " 00:00:00</fromDate>\r\n<toDate>" + date +
                 " 23:59:59</toDate>\r\n<data>" + FakeRM270::DayText(day) +
                 "</data>\r\n</item>\r\n";
        expectedDays.push_back({day, date + " 00:00:00", date + " 23:59:59", 512});
    }
    expectedCalls.push_back("request");
    for (int day : c.daysRead)
        expectedCalls.push_back("set " + std::to_string(day));
    EXPECT_THAT(calls_.Calls(), ElementsAreArray(expectedCalls));

    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // Each item ends with its own line break and another follows the list, so an empty line stands
    // before the closing tag. The comparison is exact to the character.
    EXPECT_THAT(bodies[0], HasSubstr("<serial_number>RM2700000000042</serial_number>\r\n"
                                     "<device_model_name>RM270</device_model_name>\r\n"
                                     "<device_data_record_transport>\r\n" +
                                     items + "\r\n</device_data_record_transport>\r\n"));
    EXPECT_TRUE(result.Sent);
    EXPECT_TRUE(result.Accepted);
    EXPECT_EQ(result.Days, expectedDays);
    // The days passed on for flagging are the days read, today included.
    EXPECT_EQ(result.Flagged, c.daysRead);
    EXPECT_THAT(service_->DeviceMsg, IsEmpty()) << "the item list ends with the upload";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, UploadFlags,
    ::testing::Values(
        FlagCase{"Fresh", "00000000000000", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        FlagCase{"AllUploaded", "11111111111111", {0}},
        FlagCase{"Mixed", "10100000000001", {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        FlagCase{"OnlyOldestLeft", "11111111111110", {0, 14}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Upload, KT410SendsDaysZeroToSevenAndDatesCrossTheYear) {
    // Day 7 counted back from 3 January 2011 is 27 December 2010, the date expected for the last
    // item.
    clock_.Set(At(2011, 1, 3));
    FakeKT410 device(calls_);
    const workflow::TUploadResult result = Run(device, "KT410");
    EXPECT_THAT(calls_.Calls(), ElementsAre("read 0", "read 1", "read 2", "read 3", "read 4",
                                            "read 5", "read 6", "read 7", "request"));
    // An assertion, because back() on an empty vector is undefined.
    ASSERT_EQ(result.Days.size(), 8u);
    EXPECT_EQ(result.Days.back().FromDate, "2010-12-27 00:00:00");
    EXPECT_EQ(result.Days.back().DataLength, 32u);
    EXPECT_THAT(Bodies().at(0), HasSubstr("<device_model_name>KT410</device_model_name>"));
    EXPECT_EQ(result.Flagged.size(), 8u) << "passed on; the KT410 class ignores them";
}

// "true" is success as "TRUE" is; any other answer sends the days but flags none, and is no
// failure; a failed request or device read is 5004 with its cause, and flags nothing.
TEST_F(Upload, FlagsOnlyAfterTrue) {
    struct Case {
        const char* answer;
        bool accepted;
    };
    // Letter case does not matter, but the rest must match: "TRUE " with a blank at its end is not
    // accepted, so the answer is not trimmed.
    for (const Case& c : {Case{"true", true}, Case{"FALSE", false}, Case{"", false},
                          Case{"0", false}, Case{"TRUE ", false}}) {
        // A log of its own for each answer, so the exact sequences below hold no calls from
        // earlier turns.
        CallLog calls;
        // The zeros are at positions 12 and 13, which are days 13 and 14. With today that makes
        // three days.
        FakeRM270 device(calls, "11111111111100");
        peer_.SetHandler([&](const service_test::Received&) {
            calls.Add("request");
            return service_test::SoapReply(c.answer);
        });
        const workflow::TUploadResult result = Run(device);
        EXPECT_EQ(result.Accepted, c.accepted) << c.answer;
        if (c.accepted) {
            EXPECT_THAT(calls.Calls(), ElementsAre("flags", "read 0", "read 13", "read 14",
                                                   "request", "set 0", "set 13", "set 14"));
        } else {
            EXPECT_THAT(calls.Calls(),
                        ElementsAre("flags", "read 0", "read 13", "read 14", "request"))
                << c.answer;
            EXPECT_THAT(result.Flagged, IsEmpty());
        }
        ASSERT_FALSE(progress_.empty());
        // Done is reported for a refused answer too; only Accepted tells the two outcomes apart.
        EXPECT_EQ(progress_.back().Stage, TUploadProgress::TStage::Done);
        EXPECT_EQ(progress_.back().Accepted, c.accepted);
        // Otherwise a turn that reported nothing would pass on the last turn's entries.
        progress_.clear();
    }
}

// Returns the number in the failure's message and hands its cause back through the reference. 0
// means that nothing was thrown, and cause is then left as it was. Exceptions of other types go
// through to the test.
int CauseOf(const std::function<void()>& call, std::string& cause) {
    try {
        call();
    } catch (const workflow::EUploadError& e) {
        cause = e.Cause();
        return std::stoi(e.what());
    }
    return 0;
}

TEST_F(Upload, FailuresAre5004WithTheCauseLoggedAndNoFlag) {
    // The service fails: the days were read, nothing is flagged.
    {
        FakeRM270 device(calls_, "00000000000000");
        peer_.SetHandler([this](const service_test::Received&) {
            calls_.Add("request");
            return service_test::HttpReply("500 Internal Server Error", "no");
        });
        std::string cause;
        EXPECT_EQ(CauseOf([&] { Run(device); }, cause), 5004);
        // The number, then the URL and the transport's reason.
        EXPECT_THAT(cause, ::testing::StartsWith("5001: POST http://127.0.0.1:"));
        EXPECT_THAT(cause, HasSubstr("500"));
        // The fourteen days and today were read and sent, yet without an answer of success none
        // may be marked.
        EXPECT_THAT(calls_.Calls(), Not(::testing::Contains(HasSubstr("set"))));
        EXPECT_THAT(LogText(), HasSubstr("ERROR | Error on upload: 5001"));
        EXPECT_THAT(service_->DeviceMsg, IsEmpty());
    }
    // The device fails on day 6: no request, no flag.
    {
        CallLog calls;
        FakeRM270 device(calls, "00000000000000");
        device.failReadAt = 6;
        // The peer still holds the request from the block above, so the count is compared with
        // this one and not with zero.
        const std::size_t before = Bodies().size();
        std::string cause;
        EXPECT_EQ(CauseOf([&] { Run(device); }, cause), 5004);
        // Exactly the number: the fake throws EDeviceError without a detail, so no text follows
        // it, unlike the transport's failure above.
        EXPECT_EQ(cause, "5003");
        EXPECT_EQ(calls.Calls().back(), "read 6");
        EXPECT_EQ(Bodies().size(), before) << "no request after a failed read";
        EXPECT_THAT(LogText(), HasSubstr("ERROR | Error on upload: 5003"));
        // Days 0 to 5 had been read by then. Their items are dropped, so they cannot slip into the
        // next upload's request.
        EXPECT_THAT(service_->DeviceMsg, IsEmpty());
    }
    // A connection reset is the transport's failure as well.
    {
        // Every past day is flagged, but today is still sent, so a request is made and can be
        // reset.
        FakeRM270 device(calls_, "11111111111111");
        peer_.SetHandler([](const service_test::Received&) {
            service_test::Reply reply;
            reply.reset = true;
            return reply;
        });
        std::string cause;
        EXPECT_EQ(CauseOf([&] { Run(device); }, cause), 5004);
        EXPECT_THAT(cause, ::testing::StartsWith("5001: POST "));
    }
}

TEST_F(Upload, ProgressShowsReadingEachDaySendingAndDone) {
    FakeRM270 device(calls_, "01000000000000");
    Run(device);
    // One entry for Reading, one for each of the fifteen days, then Sending and Done: 18 in all,
    // with the last two at 16 and 17.
    ASSERT_EQ(progress_.size(), 1u + 15u + 2u);
    EXPECT_EQ(progress_.front().Stage, TUploadProgress::TStage::Reading);
    for (int i = 0; i < 15; ++i) {
        const TUploadProgress& p = progress_[1 + i];
        EXPECT_EQ(p.Stage, TUploadProgress::TStage::ReadingDay);
        EXPECT_EQ(p.DayIndex, i);
        EXPECT_EQ(p.Percent, workflow::ReadingPercent(i));
        // The one at position 1 is day 2. A skipped day still gets its entry and its percentage,
        // so the display goes evenly up to 100.
        EXPECT_EQ(p.Skipped, i == 2) << i;
    }
    EXPECT_EQ(progress_[16].Stage, TUploadProgress::TStage::Sending);
    EXPECT_EQ(progress_[17].Stage, TUploadProgress::TStage::Done);
}

TEST_F(Upload, DryRunReadsTheDaysAndSendsAndFlagsNothing) {
    FakeRM270 device(calls_, "11111111111110");
    const workflow::TUploadResult result = Run(device, "RM270", true);
    // The flags are read as in a real upload, so the dry run picks the same days: today, and day
    // 14 for the zero at the end.
    EXPECT_THAT(calls_.Calls(), ElementsAre("flags", "read 0", "read 14"));
    EXPECT_FALSE(result.Sent);
    EXPECT_EQ(result.Days.size(), 2u);
    EXPECT_THAT(Bodies(), IsEmpty());
}

// Midnight passes as soon as the upload has begun: every date still counts from the start.
class MidnightClock final : public platform::Clock {
  public:
    platform::LocalDateTime Now() const override {
        // The first call gives 31 December at 23:30, each later one 1 January at 00:30. The
        // counter is mutable because Now() is const.
        return ++calls_ == 1 ? At(2010, 12, 31, 23) : At(2011, 1, 1, 0);
    }

  private:
    mutable int calls_ = 0;
};

TEST_F(Upload, DatesComeFromTheClockAtTheStart) {
    FakeRM270 device(calls_, "11111111111110");
    MidnightClock clock;
    service_->SetDevice(&device);
    // Called directly because Run always passes clock_. The progress callback is left out, which
    // is allowed.
    const workflow::TUploadResult result =
        workflow::UploadDays(device, *service_, {"RM270", home_.IniPlaces()}, clock);
    ASSERT_EQ(result.Days.size(), 2u);
    EXPECT_EQ(result.Days[0].FromDate, "2010-12-31 00:00:00");
    // 31 December less 14 days is the 17th. Had the clock been read again after midnight, this
    // would be the 18th.
    EXPECT_EQ(result.Days[1].FromDate, "2010-12-17 00:00:00");
}

TEST_F(Upload, DateWarningOnlyWhileOnExactlyThenOffInTheUserFile) {
    platform::ScriptedMessageBoxes boxes;
    FakeRM270 device(calls_, "11111111111111");
    service_->SetDevice(&device);
    // The setting is passed by pointer, so the upload can switch it off in the caller's memory as
    // well as in the user's file.
    std::string warning = "On";
    workflow::UploadDays(device, *service_, {"RM270", home_.IniPlaces(), &warning}, clock_);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    using namespace appstrings;
    EXPECT_EQ(boxes.Shown()[0],
              (platform::MessageBoxRequest{
                  Text(SMsgCheckDateTime), Text(SAppTitle) + " " + Text(SMsgInformationTitle),
                  platform::MessageButtons::Ok, platform::MessageIcon::Information}));
    // Both copies must change: the string for uploads in the same run of the program, the file for
    // the next start.
    EXPECT_EQ(warning, "Off");
    EXPECT_EQ(ReadIniString(home_.IniPlaces(), "Program Settings", "DateWarning", "", ilUserFolder),
              "Off");
    EXPECT_EQ(calls_.Calls().front(), "flags") << "the warning comes before the device";

    // The setting is "Off" by now, so this upload shows no box. The next one, with "on", shows
    // none either, since the comparison heeds letter case, and that value is left untouched. The
    // count of boxes therefore stays at one.
    workflow::UploadDays(device, *service_, {"RM270", home_.IniPlaces(), &warning}, clock_);
    std::string lower = "on";
    workflow::UploadDays(device, *service_, {"RM270", home_.IniPlaces(), &lower}, clock_);
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(lower, "on");
}

// The service must read the serial number from the device being uploaded.
TEST_F(Upload, RefusesAServicePointedAtAnotherDevice) {
    // Both fakes write to the same log, so the empty log at the end shows that neither was touched
    // and that no request went out before the refusal.
    FakeRM270 device(calls_, "00000000000000");
    FakeRM270 other(calls_, "00000000000000");
    service_->SetDevice(&other);
    EXPECT_THROW(workflow::UploadDays(device, *service_, {"RM270", home_.IniPlaces()}, clock_),
                 workflow::EUploadError);
    EXPECT_THAT(calls_.Calls(), IsEmpty());
}

}  // namespace
