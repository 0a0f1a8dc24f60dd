#include "service/vorbix_messages.h"

#include <chrono>
#include <stdexcept>

#include "core/logfile.h"
#include "platform/locale_format.h"
#include "service/conversions.h"

namespace {

// The user's short date format, read leniently about leading zeros as the regional
// conversions are ("5/1/2011" and "05/01/2011" alike), strictly about order and separators.
std::chrono::year_month_day StrToDate(const std::string& text, const std::string& pattern) {
    const auto date = platform::ParseDate(text, pattern);
    if (!date) {
        throw std::invalid_argument("'" + text + "' is not a valid date");
    }
    return *date;
}

}  // namespace

std::vector<TVorbixMessage> ParseVorbixMessages(const std::string& ResultText) {
    std::vector<TVorbixMessage> messages;
    for (const std::string& record : Split("$$", ResultText)) {
        TDynStringArray f = Split("##", record);
        if (f.size() != 11) {
            continue;
        }
        messages.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]),
                            std::move(f[4]), std::move(f[5]), std::move(f[6]), std::move(f[7]),
                            std::move(f[8]), std::move(f[9]), std::move(f[10])});
    }
    return messages;
}

TMessageDue MessageDue(const TVorbixMessage& Message, const TMessageRecipient& Recipient) {
    if (!Message.DateSent.empty()) {
        const std::string& pattern = Recipient.ShortDatePattern;
        const std::chrono::year_month_day today = platform::CalendarDay(Recipient.Today);
        const std::chrono::year_month_day sent = StrToDate(Message.DateSent, pattern);
        WriteLog("ShowVorbixMessages DateSent: " + platform::FormatDate(sent, pattern) +
                     " Now()= " + platform::FormatDate(today, pattern),
                 TLogLevel::DEBUG);
        if (sent < today) {
            return TMessageDue::NotDue;
        }
    }
    const std::string* recordVersion[] = {&Message.VersionMajor, &Message.VersionMinor,
                                          &Message.VersionRelease, &Message.VersionBuild};
    bool versionReached = true;
    for (std::size_t part = 0; part < 4; ++part) {
        const int program =
            part < Recipient.ProgramVersion.size() ? StrToInt(Recipient.ProgramVersion[part]) : 0;
        if (program < StrToInt(*recordVersion[part])) {
            versionReached = false;
            break;
        }
    }
    // An unreadable serial is empty, and so equals every empty target: such records count
    // as personal and apply whatever their version.
    const bool personal = Message.TargetSerialNumber == Recipient.SerialNumber;
    if (!(versionReached && Message.TargetSerialNumber.empty()) && !personal) {
        return TMessageDue::NotDue;
    }
    if (!Message.TargetModelName.empty() && Message.TargetModelName != Recipient.DeviceModelName) {
        return TMessageDue::NotDue;
    }
    return personal ? TMessageDue::DuePersonal : TMessageDue::DueGeneral;
}
