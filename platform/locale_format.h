#pragma once

#include <optional>
#include <string>

class QLocale;

namespace platform {

// The user's short date format and the separators that the regional settings put between the
// parts of a date and of a time.
struct DateTimeFormat {
    std::string shortDatePattern;  // QLocale pattern, e.g. "dd/MM/yyyy"
    std::string dateSeparator;     // e.g. "/" or "."
    std::string timeSeparator;     // e.g. ":"
    friend bool operator==(const DateTimeFormat&, const DateTimeFormat&) = default;
};

// From the locale of LC_ALL / LC_TIME / LANG, unless a test installed another format.
DateTimeFormat UserDateTimeFormat();

// The format of one locale (pure; what UserDateTimeFormat uses for the system locale).
DateTimeFormat DateTimeFormatOf(const QLocale& locale);

// Test seam: UserDateTimeFormat() answers `format` until reset with std::nullopt.
void OverrideDateTimeFormat(std::optional<DateTimeFormat> format);

}  // namespace platform
