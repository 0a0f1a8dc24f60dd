#include "platform/locale_format.h"

#include <QLocale>
#include <QString>

namespace platform {

namespace {

std::optional<DateTimeFormat>& Override() {
    static std::optional<DateTimeFormat> format;
    return format;
}

// The first run of characters between two fields of a pattern: "dd/MM/yyyy" gives "/",
// "HH 'h' mm" gives " " (quoted literals are skipped).
std::string SeparatorOf(const QString& pattern, const char* fallback) {
    QString separator;
    bool quoted = false;
    bool seenField = false;
    for (QChar c : pattern) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            continue;
        }
        if (c.isLetter()) {
            if (seenField && !separator.isEmpty()) {
                break;
            }
            seenField = true;
            separator.clear();
        } else if (seenField) {
            separator.append(c);
        }
    }
    if (separator.trimmed().isEmpty() && !separator.isEmpty()) {
        return separator.toStdString();
    }
    separator = separator.trimmed();
    return separator.isEmpty() ? fallback : separator.toStdString();
}

}  // namespace

DateTimeFormat DateTimeFormatOf(const QLocale& locale) {
    QString date = locale.dateFormat(QLocale::ShortFormat);
    QString time = locale.timeFormat(QLocale::ShortFormat);
    return {date.toStdString(), SeparatorOf(date, "/"), SeparatorOf(time, ":")};
}

DateTimeFormat UserDateTimeFormat() {
    if (Override()) {
        return *Override();
    }
    return DateTimeFormatOf(QLocale::system());
}

void OverrideDateTimeFormat(std::optional<DateTimeFormat> format) {
    Override() = std::move(format);
}

}  // namespace platform
