#pragma once

// The service's messages as records, and which of them are due for this program and device.
// No network, no settings, no boxes: the sequence that shows them builds on this.

#include <string>
#include <vector>

#include "platform/clock.h"
#include "service/split.h"

// One record of the device_vXGetMessages list, its fields by position, exactly as received.
struct TVorbixMessage {
    std::string VersionMajor, VersionMinor, VersionRelease, VersionBuild;  // decimal integers
    std::string TargetSerialNumber;  // empty, or the one device the message is for
    std::string TargetModelName;     // empty, or "KT410" / "RM270"
    std::string DateSent;            // empty, or a date in the user's short date format
    std::string MessageId;
    std::string MessageText;
    std::string RemindFlag;   // "0": once only; anything else: until dismissed
    std::string DisplayKind;  // "0": a box; "1": a balloon line; anything else: not shown
    friend bool operator==(const TVorbixMessage&, const TVorbixMessage&) = default;
};

// The records of the result text: cut at "$$", each record at "##"; only records of exactly
// 11 fields are kept, in their order, and any other (an empty one too) is left out silently.
std::vector<TVorbixMessage> ParseVorbixMessages(const std::string& ResultText);

// What a message is compared with.
struct TMessageRecipient {
    TDynStringArray ProgramVersion;  // the full version cut at "."
    std::string SerialNumber;        // empty when the device could not tell it
    std::string DeviceModelName;
    platform::LocalDateTime Today;  // only the date counts
    std::string ShortDatePattern;   // the user's picture ("dd/MM/yyyy"; platform/locale_format.h)
};

enum class TMessageDue { NotDue, DueGeneral, DuePersonal };

// Whether the message is shown today, and as a personal or a general one; whether the user
// dismissed it is the caller's part. A record dated before today is not due; a general record
// applies when every part of the program version reaches the record's part in the same place,
// a personal one (the device's serial number) whatever its version; a record for another model
// is not due. Raises std::invalid_argument for a DateSent not in the user's format, and for a
// version field that the comparison reads (part by part, up to the first that the program does
// not reach) and is not an integer. A DateSent is logged at DEBUG, in the user's format, as it
// is compared with today.
TMessageDue MessageDue(const TVorbixMessage& Message, const TMessageRecipient& Recipient);
