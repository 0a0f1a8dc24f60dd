#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

TEST(LocaleFormat, SeparatorsComeFromTheLocale) {
    struct Case {
        const char* locale;
        const char* dateSeparator;
        const char* timeSeparator;
    };
    const Case cases[] = {
        {"fr_FR", "/", ":"}, {"de_DE", ".", ":"}, {"en_US", "/", ":"},
        {"nl_NL", "-", ":"}, {"fi_FI", ".", "."},
    };
    for (const auto& c : cases) {
        platform::DateTimeFormat format = platform::DateTimeFormatOf(QLocale(c.locale));
        EXPECT_EQ(format.dateSeparator, c.dateSeparator)
            << c.locale << " " << format.shortDatePattern;
        EXPECT_EQ(format.timeSeparator, c.timeSeparator) << c.locale;
    }
    EXPECT_EQ(platform::DateTimeFormatOf(QLocale("fr_FR")).shortDatePattern, "dd/MM/yyyy");
}

TEST(LocaleFormat, OverrideWinsUntilReset) {
    platform::DateTimeFormat custom{"yyyy-MM-dd", "-", "h"};
    platform::OverrideDateTimeFormat(custom);
    EXPECT_EQ(platform::UserDateTimeFormat(), custom);
    platform::OverrideDateTimeFormat(std::nullopt);
    EXPECT_EQ(platform::UserDateTimeFormat(), platform::DateTimeFormatOf(QLocale::system()));
}

}  // namespace
