#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The user's short date format and the separators that the regional settings put between the
// parts of a date and of a time.
//
// The date is a picture as Windows writes its short date: "d" and "dd" the day, "M" and "MM"
// the month (without and with a leading zero), "yy" and "yyyy" the year, text between single
// quotes as it stands, any other character itself.
struct DateTimeFormat {
    std::string shortDatePattern;  // e.g. "dd/MM/yyyy"
    std::string dateSeparator;     // e.g. "/" or "."
    std::string timeSeparator;     // e.g. ":"
    friend bool operator==(const DateTimeFormat&, const DateTimeFormat&) = default;
};

// From the C library's locale of LC_ALL / LC_TIME / LANG as they are at the first call, unless
// a test installed another format. The C locale, a locale that is not installed and one whose date format writes names
// give "dd/MM/yyyy", "/" and ":".
DateTimeFormat UserDateTimeFormat();

// The system's own format, from the file of its platform (locale_format_posix.cpp);
// std::nullopt for the C locale and for one that is not installed.
std::optional<DateTimeFormat> SystemDateTimeFormat();

// The format that the C library's date and time formats give (pure; what UserDateTimeFormat
// uses with the locale's D_FMT and T_FMT): "%d.%m.%Y" and "%T" give "dd.MM.yyyy", "." and ":".
DateTimeFormat DateTimeFormatOf(std::string_view DateFormat, std::string_view TimeFormat);

// Test seam: UserDateTimeFormat() answers `format` until reset with std::nullopt.
void OverrideDateTimeFormat(std::optional<DateTimeFormat> format);

// `Date` written with a picture.
std::string FormatDate(const std::chrono::year_month_day& Date, std::string_view Picture);

// A date written with a picture: lenient about leading zeros ("5/1/2011" and "05/01/2011"
// alike), strict about order and separators; a two-digit year lies between 1930 and 2029, as
// Windows reads it. std::nullopt for any other text and for a day the calendar does not have.
std::optional<std::chrono::year_month_day> ParseDate(std::string_view Text,
                                                     std::string_view Picture);

}  // namespace platform
