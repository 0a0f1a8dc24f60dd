// The user's date and time formats from the C library's locale data.

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "platform/locale_format.h"

namespace platform {

// LC_TIME as the C library reads it from the environment.
std::optional<DateTimeFormat> SystemDateTimeFormat() {
    locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return std::nullopt;
    std::optional<DateTimeFormat> format;
    const std::string name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale);
    if (name != "C" && name != "POSIX" && name.rfind("C.", 0) != 0)
        format = DateTimeFormatOf(::nl_langinfo_l(D_FMT, locale), ::nl_langinfo_l(T_FMT, locale));
    ::freelocale(locale);
    return format;
}

}  // namespace platform
