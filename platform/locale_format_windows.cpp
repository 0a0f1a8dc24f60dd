// The user's date and time formats from Windows' regional settings. The short date is already a
// picture in the notation the rest of the program reads.

#include <windows.h>

#include "platform/locale_format.h"
#include "platform/text_windows.h"

namespace platform {

namespace {

std::string LocaleText(LCTYPE item) {
    wchar_t text[128];
    const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text, 128);
    // The length counts the closing NUL; 0 is a failure.
    return length > 1 ? Utf8Text(std::wstring_view(text, static_cast<std::size_t>(length - 1)))
                      : std::string();
}

}  // namespace

std::optional<DateTimeFormat> SystemDateTimeFormat() {
    DateTimeFormat format{LocaleText(LOCALE_SSHORTDATE), LocaleText(LOCALE_SDATE),
                          LocaleText(LOCALE_STIME)};
    if (format.shortDatePattern.empty() || format.dateSeparator.empty() ||
        format.timeSeparator.empty())
        return std::nullopt;
    return format;
}

}  // namespace platform
