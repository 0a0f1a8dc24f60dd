#include "platform/locale_format.h"

namespace platform {

namespace {

const DateTimeFormat kDefaultFormat{"dd/MM/yyyy", "/", ":"};

std::optional<DateTimeFormat>& FormatOverride() {
    static std::optional<DateTimeFormat> format;
    return format;
}

// One conversion of a strftime format: "%-d" gives 'd' with the flag '-'. Flags, a width and
// the E and O modifiers are passed over.
struct Conversion {
    char letter = 0;
    bool unpadded = false;
};

Conversion ReadConversion(std::string_view format, std::size_t& at) {
    Conversion c;
    ++at;  // the '%'
    while (at < format.size() &&
           std::string_view("-_0^#").find(format[at]) != std::string_view::npos) {
        c.unpadded = c.unpadded || format[at] == '-';
        ++at;
    }
    while (at < format.size() && format[at] >= '0' && format[at] <= '9')
        ++at;
    if (at < format.size() && (format[at] == 'E' || format[at] == 'O'))
        ++at;
    if (at < format.size())
        c.letter = format[at++];
    return c;
}

// The composite conversions, written out.
std::string_view Expansion(char letter) {
    switch (letter) {
        case 'D':
            return "%m/%d/%y";
        case 'F':
            return "%Y-%m-%d";
        case 'T':
            return "%H:%M:%S";
        case 'R':
            return "%H:%M";
        case 'r':
            return "%I:%M:%S %p";
        default:
            return {};
    }
}

// A picture being written: letters of the text are quoted, as a picture reads letters as fields.
class PictureWriter {
  public:
    void Literal(char c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter != quoting_) {
            picture_ += '\'';
            quoting_ = letter;
        }
        if (c == '\'')
            picture_ += "''";
        else
            picture_ += c;
    }
    void Field(std::string_view field) {
        Close();
        picture_ += field;
    }
    std::string Take() {
        Close();
        return std::move(picture_);
    }

  private:
    void Close() {
        if (quoting_)
            picture_ += '\'';
        quoting_ = false;
    }
    std::string picture_;
    bool quoting_ = false;
};

// The picture of a numeric strftime date; std::nullopt for one with names, eras or weekdays,
// which no short date of the picture's kind writes.
bool WritePicture(std::string_view format, PictureWriter& picture) {
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            picture.Literal(format[at++]);
            continue;
        }
        const Conversion c = ReadConversion(format, at);
        if (const std::string_view expanded = Expansion(c.letter); !expanded.empty()) {
            if (!WritePicture(expanded, picture))
                return false;
            continue;
        }
        switch (c.letter) {
            case 'd':
                picture.Field(c.unpadded ? "d" : "dd");
                break;
            case 'e':
                picture.Field("d");
                break;
            case 'm':
                picture.Field(c.unpadded ? "M" : "MM");
                break;
            case 'y':
                picture.Field("yy");
                break;
            case 'Y':
                picture.Field("yyyy");
                break;
            case '%':
                picture.Literal('%');
                break;
            default:
                return false;
        }
    }
    return true;
}

std::optional<std::string> PictureOf(std::string_view format) {
    PictureWriter picture;
    if (!WritePicture(format, picture))
        return std::nullopt;
    return picture.Take();
}

// The literal text between the first two fields of a strftime format: "%d.%m.%Y" gives ".".
// Blanks alone separate words ("%d %b %Y"), not numbers: a numeric date needs a sign, so a
// format without one gives `fallback`.
std::string SeparatorOf(std::string_view format, const char* fallback) {
    std::string separator;
    bool seenField = false;
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            if (seenField)
                separator += format[at];
            ++at;
            continue;
        }
        const Conversion c = ReadConversion(format, at);
        if (c.letter == '%') {
            if (seenField)
                separator += '%';
            continue;
        }
        if (const std::string_view expanded = Expansion(c.letter); !expanded.empty()) {
            // A composite conversion at the start holds the first two fields itself.
            if (!seenField)
                return SeparatorOf(expanded, fallback);
        }
        if (seenField && !separator.empty())
            break;
        seenField = true;
        separator.clear();
    }
    const std::size_t first = separator.find_first_not_of(" \t");
    if (first == std::string::npos)
        return fallback;
    const std::size_t last = separator.find_last_not_of(" \t");
    return separator.substr(first, last - first + 1);
}

// The digits of a field: at least one, at most `most`, exactly `most` when `exact`.
std::optional<int> ReadNumber(std::string_view text, std::size_t& at, std::size_t most,
                              bool exact) {
    std::size_t count = 0;
    int value = 0;
    while (count < most && at + count < text.size() && text[at + count] >= '0' &&
           text[at + count] <= '9') {
        value = value * 10 + (text[at + count] - '0');
        ++count;
    }
    if (count == 0 || (exact && count != most))
        return std::nullopt;
    at += count;
    return value;
}

// Walks a picture: `field` gets each run of d, M or y with its length, `literal` each other
// character (quotes resolved). Stops at the first false either gives.
template <typename Field, typename Literal>
bool WalkPicture(std::string_view picture, Field field, Literal literal) {
    for (std::size_t at = 0; at < picture.size();) {
        const char c = picture[at];
        if (c == '\'') {
            // Two quotes are one quote, outside quoted text and inside it.
            if (at + 1 < picture.size() && picture[at + 1] == '\'') {
                if (!literal('\''))
                    return false;
                at += 2;
                continue;
            }
            for (++at; at < picture.size(); ++at) {
                if (picture[at] == '\'') {
                    if (at + 1 >= picture.size() || picture[at + 1] != '\'') {
                        ++at;
                        break;
                    }
                    ++at;
                }
                if (!literal(picture[at]))
                    return false;
            }
            continue;
        }
        if (c == 'd' || c == 'M' || c == 'y') {
            std::size_t run = 1;
            while (at + run < picture.size() && picture[at + run] == c)
                ++run;
            if (!field(c, run))
                return false;
            at += run;
            continue;
        }
        if (!literal(c))
            return false;
        ++at;
    }
    return true;
}

}  // namespace

DateTimeFormat DateTimeFormatOf(std::string_view DateFormat, std::string_view TimeFormat) {
    const std::optional<std::string> picture = PictureOf(DateFormat);
    if (!picture || picture->empty())
        return kDefaultFormat;
    return {*picture, SeparatorOf(DateFormat, "/"), SeparatorOf(TimeFormat, ":")};
}

DateTimeFormat UserDateTimeFormat() {
    if (FormatOverride()) {
        return *FormatOverride();
    }
    // The environment's locale is read once, as a program reads it at its start: every log
    // line asks for the separators.
    static const DateTimeFormat system = SystemDateTimeFormat().value_or(kDefaultFormat);
    return system;
}

void OverrideDateTimeFormat(std::optional<DateTimeFormat> format) {
    FormatOverride() = std::move(format);
}

std::string FormatDate(const std::chrono::year_month_day& Date, std::string_view Picture) {
    const int year = static_cast<int>(Date.year());
    const unsigned month = static_cast<unsigned>(Date.month());
    const unsigned day = static_cast<unsigned>(Date.day());
    std::string text;
    auto number = [&text](long value, int width) {
        std::string digits = std::to_string(value < 0 ? -value : value);
        if (digits.size() < static_cast<std::size_t>(width))
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        text += (value < 0 ? "-" : "") + digits;
    };
    WalkPicture(
        Picture,
        [&](char c, std::size_t run) {
            if (c == 'd' && run <= 2)
                number(day, static_cast<int>(run));
            else if (c == 'M' && run <= 2)
                number(month, static_cast<int>(run));
            else if (c == 'y' && run == 2)
                number(((year % 100) + 100) % 100, 2);
            else if (c == 'y' && run == 4)
                number(year, 4);
            else
                text.append(run, c);  // no field of a short date: kept as text
            return true;
        },
        [&](char c) {
            text += c;
            return true;
        });
    return text;
}

std::optional<std::chrono::year_month_day> ParseDate(std::string_view Text,
                                                     std::string_view Picture) {
    std::size_t at = 0;
    std::optional<int> day, month, year;
    const bool matched = WalkPicture(
        Picture,
        [&](char c, std::size_t run) {
            std::optional<int>* slot = nullptr;
            std::optional<int> value;
            if ((c == 'd' || c == 'M') && run <= 2) {
                slot = c == 'd' ? &day : &month;
                value = ReadNumber(Text, at, 2, false);
            } else if (c == 'y' && run == 2) {
                slot = &year;
                value = ReadNumber(Text, at, 2, true);
                if (value)
                    *value += *value < 30 ? 2000 : 1900;
            } else if (c == 'y' && run == 4) {
                slot = &year;
                value = ReadNumber(Text, at, 4, true);
            } else {
                // As FormatDate writes it: the run as text.
                if (Text.substr(at, run) != std::string(run, c))
                    return false;
                at += run;
                return true;
            }
            if (!value || (*slot && **slot != *value))
                return false;
            *slot = value;
            return true;
        },
        [&](char c) {
            if (at >= Text.size() || Text[at] != c)
                return false;
            ++at;
            return true;
        });
    if (!matched || at != Text.size() || !day || !month || !year)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    return date;
}

}  // namespace platform
