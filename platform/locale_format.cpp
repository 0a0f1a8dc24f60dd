#include "platform/locale_format.h"

#include <QLocale>
#include <QString>

namespace platform {

namespace {

std::optional<DateTimeFormat>& Override() {
    static std::optional<DateTimeFormat> format;
    return format;
}

// The first run of characters between two fields of a pattern: "dd/MM/yyyy" gives "/"
// (quoted literals are skipped); a pattern without one gives `fallback`.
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
    // Blanks alone separate words ("d MMM yyyy"), not numbers: a numeric date needs a sign.
    separator = separator.trimmed();
    return separator.isEmpty() ? fallback : separator.toStdString();
}

}  // namespace

DateTimeFormat DateTimeFormatOf(const QLocale& locale) {
    // The C locale (no LANG, LC_ALL or LC_TIME at all) has no numeric short date of its own.
    if (locale.language() == QLocale::C) {
        return {"dd/MM/yyyy", "/", ":"};
    }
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
