/*
 * Uploads the device's days to the service and marks them as uploaded. UploadDays wraps the run
 * and turns a failure into EUploadError, while RunUpload holds the sequence: day table, one read
 * and one item per open day, one request, then the flags. Flags are written last and only on
 * acceptance, so a run that fails earlier leaves its days to be read again next time. The items
 * gather in the service's DeviceMsg, which a scope object keeps empty outside a run. Dates, table
 * and percentages come from small functions that touch neither device nor service.
 */
#include "session/upload_core.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "core/appstrings.h"
#include "core/configuration.h"
#include "core/logfile.h"
#include "platform/message_box.h"
#include "service/service_client.h"

namespace workflow {

namespace {

// Any value but exactly "On" counts as off, the empty one included. The file is written before the
// value in memory changes, so a write that throws leaves the value "On" and the warning comes
// again.
void ShowDateWarningOnce(const TIniPlaces& Places, std::string& ShowDateWarning) {
    if (ShowDateWarning != "On") {
        return;
    }
    using namespace appstrings;
    platform::ShowOkBox(Text(SMsgCheckDateTime), Text(SAppTitle) + " " + Text(SMsgInformationTitle),
                        platform::MessageIcon::Information);
    WriteIniString(Places, ini::kProgramSettings, ini::kDateWarning, "Off", ilUserFolder);
    ShowDateWarning = "Off";
}

// Empties the item list when the upload ends, however it ends.
class TDeviceMsgScope {
  public:
    explicit TDeviceMsgScope(TServiceClient& Service) : FService(Service) {
        // Items left over here would go out together with this upload's days.
        FService.DeviceMsg.clear();
    }
    // Runs on every way out of RunUpload: the normal return, the dry run's early one and an
    // exception.
    ~TDeviceMsgScope() { FService.DeviceMsg.clear(); }
    // A copy would empty the list when it is destroyed, possibly in the middle of an upload.
    TDeviceMsgScope(const TDeviceMsgScope&) = delete;
    TDeviceMsgScope& operator=(const TDeviceMsgScope&) = delete;

  private:
    TServiceClient& FService;
};

void Report(const TUploadProgressCallback& Progress, const TUploadProgress& Step) {
    // Calling an empty std::function throws std::bad_function_call, and the callback is optional.
    if (Progress) {
        Progress(Step);
    }
}

TUploadResult RunUpload(ORVDeviceClass& Device, TServiceClient& Service,
                        const TUploadRequest& Request, const platform::Clock& Clock,
                        const TUploadProgressCallback& Progress) {
    using TStage = TUploadProgress::TStage;
    // Compares addresses: days read from one device must not be sent under another's serial
    // number. The exception is raised inside UploadDays' try block, so callers see it as
    // EUploadError.
    if (Service.Device() != &Device) {
        throw std::logic_error("the service reads the serial number from another device object");
    }
    // Comes before the clock is read below, so a date corrected by then is the one the days are
    // counted from.
    if (Request.ShowDateWarning) {
        ShowDateWarningOnce(Request.Places, *Request.ShowDateWarning);
    }
    TDeviceMsgScope itemList(Service);
    Report(Progress, {TStage::Reading});
    // One date for the whole upload: an upload running past midnight keeps its days.
    const platform::LocalDateTime today = Clock.Now();
    const TDayTable table = BuildDayTable(Device.ReadFlagStatus());

    TUploadResult result;
    for (int i = 0; i < kUploadDays; ++i) {
        const bool skipped = table[i] != 0;
        // Skipped days are reported too, so the percentage still climbs to 100 when few days are
        // read.
        Report(Progress, {TStage::ReadingDay, i, ReadingPercent(i), skipped});
        if (skipped) {
            continue;
        }
        const std::string data = Device.ReadData(static_cast<std::uint8_t>(i));
        TUploadDay day{i, FromDateOf(today, i), ToDateOf(today, i), data.size()};
        Service.AddDeviceMsgItem(day.FromDate, day.ToDate, data);
        // The move empties the day's strings, so it has to follow the call that passes the dates
        // on.
        result.Days.push_back(std::move(day));
    }

    // The result lists the days that would be sent; neither Sending nor Done is reported.
    if (Request.DryRun) {
        return result;
    }
    Report(Progress, {TStage::Sending});
    result.Sent = true;
    result.Accepted = Service.UploadDeviceData(Request.DeviceModelName);
    if (result.Accepted) {
        // Exactly the days read above, today included.
        for (const TUploadDay& day : result.Days) {
            Device.SetFlagStatus(static_cast<std::uint8_t>(day.DayIndex));
            result.Flagged.push_back(day.DayIndex);
        }
    } else {
        WriteLog("Upload - the service did not accept the days; no flag was set", TLogLevel::WARN);
    }
    TUploadProgress done{TStage::Done};
    done.Accepted = result.Accepted;
    Report(Progress, done);
    return result;
}

std::string TwoDigits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

}  // namespace

TDayTable BuildDayTable(const TBuff& Flags) {
    if (Flags.size() != kUploadDays - 1) {
        throw std::runtime_error("The device answered " + std::to_string(Flags.size()) +
                                 " upload flags instead of 14");
    }
    TDayTable table{};
    // Shifts by one: Flags[0] goes to day 1 and Flags[13] to day 14. The size check above keeps
    // these reads in range.
    for (int i = 1; i < kUploadDays; ++i) {
        table[i] = Flags[i - 1];
    }
    return table;
}

std::string DayDate(const platform::LocalDateTime& Today, int DayIndex) {
    using namespace std::chrono;
    const year_month_day today{year{Today.year}, month{static_cast<unsigned>(Today.month)},
                               day{static_cast<unsigned>(Today.day)}};
    // Without this test 31 April would quietly turn into 1 May in the conversion below.
    if (!today.ok()) {
        throw std::runtime_error("The clock's date is not a calendar date");
    }
    // Counting in sys_days gets month ends and leap years right: one day before 2024-03-01 is
    // 2024-02-29.
    const year_month_day date{sys_days{today} - days{DayIndex}};
    char year[16];
    std::snprintf(year, sizeof year, "%04d", static_cast<int>(date.year()));
    return std::string(year) + "-" + TwoDigits(static_cast<unsigned>(date.month())) + "-" +
           TwoDigits(static_cast<unsigned>(date.day()));
}

std::string FromDateOf(const platform::LocalDateTime& Today, int DayIndex) {
    return DayDate(Today, DayIndex) + " 00:00:00";
}

std::string ToDateOf(const platform::LocalDateTime& Today, int DayIndex) {
    return DayDate(Today, DayIndex) + " 23:59:59";
}

// Doubling both sides lets half the divisor be added as a whole number: day 0 gives 215 / 30 = 7,
// day 14 gives 3015 / 30 = 100.
int ReadingPercent(int DayIndex) {
    // Rounded to the nearest integer without floating point: (i + 1) * 100 / 15.
    return ((DayIndex + 1) * 200 + kUploadDays) / (2 * kUploadDays);
}

TUploadResult UploadDays(ORVDeviceClass& Device, TServiceClient& Service,
                         const TUploadRequest& Request, const platform::Clock& Clock,
                         const TUploadProgressCallback& Progress) {
    try {
        return RunUpload(Device, Service, Request, Clock, Progress);
    } catch (const std::exception& e) {
        // A device or service failure says what failed behind its number.
        const std::string cause = DescribedFailure(e);
        WriteLog("Error on upload: " + cause, TLogLevel::ERROR);
        // The item list is already empty here, as unwinding has left RunUpload. current_exception
        // keeps the original with its type for Reason().
        throw EUploadError(cause, std::current_exception());
    }
}

}  // namespace workflow
