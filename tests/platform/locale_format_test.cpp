/*
 * Checks the conversion of C library date and time formats into date pictures such as
 * "dd/MM/yyyy", the choice of the user's format, and the writing and reading of dates by such a
 * picture. The conversion and the date functions are driven by tables of cases. The override and
 * environment tests change state of the whole process, so each puts it back before it ends.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono;

TEST(LocaleFormat, TheCLibrarysFormatsGiveThePictureAndTheSeparators) {
    struct Case {
        const char* locale;  // whose D_FMT and T_FMT these are
        const char* dateFormat;
        const char* timeFormat;
        platform::DateTimeFormat expected;
    };
    // The separator is the first text between two fields, without the spaces around it: "%d. %m.
    // %Y" gives "." and "%d de %m %Y" gives "de". In the picture, words are put in quotes and a
    // quote is doubled, while punctuation and spaces stay as they are. A dash flag or %e gives the
    // one-letter field, so "%-d.%-m.%Y" becomes "d.M.yyyy".
    const Case cases[] = {
        {"fr_FR", "%d/%m/%Y", "%T", {"dd/MM/yyyy", "/", ":"}},
        {"de_DE", "%d.%m.%Y", "%T", {"dd.MM.yyyy", ".", ":"}},
        {"en_US", "%m/%d/%Y", "%r", {"MM/dd/yyyy", "/", ":"}},
        {"nl_NL", "%d-%m-%y", "%T", {"dd-MM-yy", "-", ":"}},
        {"fi_FI", "%d.%m.%Y", "%H.%M.%S", {"dd.MM.yyyy", ".", "."}},
        {"en_CA", "%F", "%r", {"yyyy-MM-dd", "-", ":"}},
        {"ko_KR",
         "%Y\xEB\x85\x84 %m\xEC\x9B\x94 %d\xEC\x9D\xBC",
         "%H\xEC\x8B\x9C %M\xEB\xB6\x84",
         {"yyyy\xEB\x85\x84 MM\xEC\x9B\x94 dd\xEC\x9D\xBC", "\xEB\x85\x84", "\xEC\x8B\x9C"}},
        {"cs_CZ", "%-d.%-m.%Y", "%H:%M:%S", {"d.M.yyyy", ".", ":"}},
        {"sk_SK", "%d. %m. %Y", "%H:%M:%S", {"dd. MM. yyyy", ".", ":"}},
        {"bg_BG", "%e.%m.%Y", "%k,%M,%S", {"d.MM.yyyy", ".", ","}},
        {"literal words", "%d de %m %Y", "%T", {"dd 'de' MM yyyy", "de", ":"}},
        {"a quote", "%d'%m'%Y", "%T", {"dd''MM''yyyy", "'", ":"}},
        // Names and weekdays: no numeric short date, so the default.
        {"en_IN", "%A %d %b %Y", "%I:%M:%S %p", {"dd/MM/yyyy", "/", ":"}},
        {"ar_EG", "%d %b, %Y", "%Z %I:%M:%S", {"dd/MM/yyyy", "/", ":"}},
        {"empty", "", "", {"dd/MM/yyyy", "/", ":"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::DateTimeFormatOf(c.dateFormat, c.timeFormat), c.expected) << c.locale;
}

TEST(LocaleFormat, OverrideWinsUntilReset) {
    // Differs from the fixed default in all three parts, so a match can't come from the fallback.
    platform::DateTimeFormat custom{"yyyy-MM-dd", "-", "h"};
    platform::OverrideDateTimeFormat(custom);
    EXPECT_EQ(platform::UserDateTimeFormat(), custom);
    platform::OverrideDateTimeFormat(std::nullopt);
    // What the system reports depends on the machine, so the expected value is computed the same
    // way: the system's format, or dd/MM/yyyy when it has none.
    EXPECT_EQ(platform::UserDateTimeFormat(),
              platform::SystemDateTimeFormat().value_or(
                  platform::DateTimeFormat{"dd/MM/yyyy", "/", ":"}));
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment {
  public:
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, so the
            // destructor can restore either state. The entries follow the order of kNames, and the
            // destructor pairs them by index.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

  private:
    // LC_ALL outranks LC_TIME, which outranks LANG. LOCPATH names the folder where glibc looks for
    // compiled locales.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(LocaleFormat, TheUsersLocaleIsReadFromTheEnvironment) {
    // Must come before the first setenv, so that it saves the caller's values. Its destructor also
    // runs when the test is skipped or an assertion ends it early.
    LocaleEnvironment environment;
    ::setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(platform::SystemDateTimeFormat(), std::nullopt) << "the C locale has no format";
    ::setenv("LC_TIME", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(platform::SystemDateTimeFormat(), std::nullopt) << "a locale not installed";

    // A German LC_TIME, compiled for this test, under a French LANG that is not installed.
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
        GTEST_SKIP() << "no locale sources (Debian's locales package)";
    // The locale is compiled into a temporary folder, so the system's own locales are left alone.
    // The output folder bears the same name as the LC_TIME value set below, which is how it is
    // found under LOCPATH.
    testing_support::TempFolder folder;
    const auto made = testing_support::RunChild(
        {.program = "localedef",
         .arguments = {"-i", "de_DE", "-f", "UTF-8", folder.Root() + "/de_DE.UTF-8"}});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ::setenv("LOCPATH", folder.Root().c_str(), 1);
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    ::setenv("LC_TIME", "de_DE.UTF-8", 1);
    EXPECT_EQ(platform::SystemDateTimeFormat(), (platform::DateTimeFormat{"dd.MM.yyyy", ".", ":"}));
    ::setenv("LC_ALL", "C", 1);
    // LC_TIME still names the German locale here, so nullopt shows that LC_ALL was read before it.
    EXPECT_EQ(platform::SystemDateTimeFormat(), std::nullopt) << "LC_ALL comes first";
}

TEST(DatePicture, WritesAndReadsBackEveryField) {
    struct Case {
        const char* picture;
        year_month_day date;
        const char* text;
    };
    // Each row is written and then read back. A doubled quote stands for one quote, inside quoted
    // words as well as outside: "yyyy'o''clock'MM.d" for 4 March 2011 writes 2011, then o'clock,
    // then 03, a dot and 4.
    const Case cases[] = {
        {"dd/MM/yyyy", 2011y / 1 / 5, "05/01/2011"},
        {"d/M/yyyy", 2011y / 1 / 5, "5/1/2011"},
        {"MM/dd/yyyy", 2010y / 12 / 22, "12/22/2010"},
        {"dd-MM-yy", 2011y / 1 / 7, "07-01-11"},
        {"yyyy-MM-dd", 2010y / 12 / 20, "2010-12-20"},
        {"dd 'de' MM yyyy", 2011y / 3 / 4, "04 de 03 2011"},
        {"yyyy''MM''dd", 2011y / 3 / 4, "2011'03'04"},
        {"yyyy'o''clock'MM.d", 2011y / 3 / 4, "2011o'clock03.4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FormatDate(c.date, c.picture), c.text) << c.picture;
        EXPECT_EQ(platform::ParseDate(c.text, c.picture), c.date) << c.picture;
    }
}

TEST(DatePicture, ReadsLenientlyAboutZerosAndStrictlyAboutTheRest) {
    struct Case {
        const char* text;
        const char* picture;
        std::optional<year_month_day> date;
    };
    // Day and month take one or two digits whichever the picture shows, so "5" fits dd and "05"
    // fits d, but "005" fits neither. Two-digit years up to 29 fall in the 2000s and from 30 in
    // the 1900s.
    const Case cases[] = {
        {"5/1/2011", "dd/MM/yyyy", 2011y / 1 / 5},
        {"05/01/2011", "d/M/yyyy", 2011y / 1 / 5},
        // Two-digit years as Windows reads them.
        {"01-01-29", "dd-MM-yy", 2029y / 1 / 1},
        {"01-01-30", "dd-MM-yy", 1930y / 1 / 1},
        {"2011-01-05", "dd/MM/yyyy", std::nullopt},  // another order
        {"05.01.2011", "dd/MM/yyyy", std::nullopt},  // another separator
        {"05/01/11", "dd/MM/yyyy", std::nullopt},    // two digits for four
        {"05/01/2011 ", "dd/MM/yyyy", std::nullopt},
        {" 05/01/2011", "dd/MM/yyyy", std::nullopt},
        {"005/01/2011", "dd/MM/yyyy", std::nullopt},
        {"31/02/2011", "dd/MM/yyyy", std::nullopt},  // no such day
        {"29/02/2012", "dd/MM/yyyy", 2012y / 2 / 29},
        {"05/13/2011", "dd/MM/yyyy", std::nullopt},
        {"00/01/2011", "dd/MM/yyyy", std::nullopt},
        {"", "dd/MM/yyyy", std::nullopt},
        {"05/01", "dd/MM", std::nullopt},  // no year: no date
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ParseDate(c.text, c.picture), c.date) << c.text << " " << c.picture;
}

}  // namespace
