#include "core/inifile.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/logfile.h"
#include "platform/files.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `limit` characters of `text`; a character is a UTF-8 sequence, so none is cut.
std::string_view FirstCharacters(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !IsUtf8Continuation(text[i])) {
            if (count == limit)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

// ---- Lines --------------------------------------------------------------------------------------

enum class TLineKind { Other, Section, Key };

// One physical line, as offsets into the file's text so that a write can keep every other byte.
struct TIniLine {
    TLineKind Kind = TLineKind::Other;
    std::string_view Name;  // section name or key, trimmed
    std::size_t Begin = 0;
    std::size_t ValueBegin = 0;  // key lines: after the '=' and the blanks that follow it
    std::size_t ContentEnd = 0;  // before the line ending
    std::size_t End = 0;         // after the line ending
};

void ClassifyLine(std::string_view text, std::size_t begin, TIniLine& line) {
    std::string_view content = text.substr(begin, line.ContentEnd - begin);
    std::size_t first = 0;
    while (first < content.size() && IsBlank(content[first]))
        ++first;
    if (first == content.size() || content[first] == ';') {
        return;
    }
    if (content[first] == '[') {
        // The name runs to the last ']' of the line. A '[' without any ']' makes no header, and
        // no key either (a key never starts with '['): the line is skipped and the keys after it
        // stay in the section before, rather than opening a section nobody could name.
        std::size_t close = content.rfind(']');
        if (close != std::string_view::npos) {
            line.Kind = TLineKind::Section;
            line.Name = Trim(content.substr(first + 1, close - first - 1));
        }
        return;
    }
    std::size_t equals = content.find('=', first);
    if (equals == std::string_view::npos) {
        return;
    }
    line.Kind = TLineKind::Key;
    line.Name = Trim(content.substr(first, equals - first));
    std::size_t value = equals + 1;
    while (value < content.size() && IsBlank(content[value]))
        ++value;
    line.ValueBegin = begin + value;
}

// UTF-8 editors may start a file with a byte-order mark. It is no part of the first line, and
// a write keeps it in front of whatever comes first.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Lines end with LF or CR LF; the last one may have no line ending at all.
std::vector<TIniLine> SplitLines(std::string_view text) {
    std::vector<TIniLine> lines;
    std::size_t begin = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    while (begin < text.size()) {
        std::size_t newline = text.find('\n', begin);
        TIniLine line;
        line.Begin = begin;
        line.End = newline == std::string_view::npos ? text.size() : newline + 1;
        line.ContentEnd = newline == std::string_view::npos ? text.size() : newline;
        if (line.ContentEnd > begin && text[line.ContentEnd - 1] == '\r')
            --line.ContentEnd;
        ClassifyLine(text, begin, line);
        lines.push_back(line);
        begin = line.End;
    }
    return lines;
}

// Where a key is, or where it would go: the first section of that name, the first key of that
// name in it, and the last key line of the section.
struct TKeyPlace {
    std::optional<std::size_t> Section, Key, LastKey;
};

TKeyPlace FindKey(const std::vector<TIniLine>& lines, std::string_view section,
                  std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    TKeyPlace place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TIniLine& line = lines[i];
        if (line.Kind == TLineKind::Section) {
            if (place.Section)
                break;  // end of the first matching section
            if (SameName(line.Name, section))
                place.Section = i;
        } else if (line.Kind == TLineKind::Key && place.Section) {
            if (!place.Key && SameName(line.Name, key))
                place.Key = i;
            place.LastKey = i;
        }
    }
    return place;
}

std::string_view ValueOf(std::string_view text, const TIniLine& line) {
    std::string_view value = Trim(text.substr(line.ValueBegin, line.ContentEnd - line.ValueBegin));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return FirstCharacters(value, TIniFile::kMaxValueLength);
}

// The file's own line ending (that of its first line), so that added lines match the others.
std::string LineEndingOf(std::string_view text) {
    std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') {
        return "\r\n";
    }
    return "\n";
}

// `text` with its last line ended, so that a line can follow it.
void EndLastLine(std::string& text, const std::string& lineEnding) {
    if (text.empty() || text.back() == '\n')
        return;
    text += text.back() == '\r' ? std::string("\n") : lineEnding;
}

std::string WithKey(const std::string& text, const std::string& section, const std::string& key,
                    const std::string& value) {
    std::vector<TIniLine> lines = SplitLines(text);
    TKeyPlace place = FindKey(lines, section, key);
    if (place.Key) {
        const TIniLine& line = lines[*place.Key];
        return text.substr(0, line.ValueBegin) + value + text.substr(line.ContentEnd);
    }
    std::string lineEnding = LineEndingOf(text);
    std::string keyLine = std::string(Trim(key)) + "=" + value + lineEnding;
    if (place.Section) {
        const TIniLine& anchor = lines[place.LastKey.value_or(*place.Section)];
        std::string result = text.substr(0, anchor.End);
        EndLastLine(result, lineEnding);
        return result + keyLine + text.substr(anchor.End);
    }
    std::string result = text;
    if (!lines.empty()) {
        const TIniLine& last = lines.back();
        bool endsWithBlankLine =
            Trim(std::string_view(text).substr(last.Begin, last.ContentEnd - last.Begin)).empty();
        EndLastLine(result, lineEnding);
        // A blank line between sections, as the file would look when written by hand.
        if (!endsWithBlankLine)
            result += lineEnding;
    }
    return result + "[" + std::string(Trim(section)) + "]" + lineEnding + keyLine;
}

constexpr const char* kLineBreakProblem = "INI text must not contain a line break";

// Text that would make a line of its own, or a header or comment where a key belongs, lets
// whoever controls it (message identifiers come from the network) change other settings.
void RefuseUnsafeText(const std::string& section, const std::string& key,
                      const std::string& value) {
    for (const std::string* text : {&section, &value}) {
        if (text->find_first_of("\r\n") != std::string::npos) {
            throw std::invalid_argument(kLineBreakProblem);
        }
    }
    if (section.find(']') != std::string::npos) {
        throw std::invalid_argument("INI section name must not contain ']'");
    }
    if (const std::optional<std::string> problem = TIniFile::KeyProblem(key)) {
        throw std::invalid_argument(*problem);
    }
}

std::optional<int> ParseInteger(std::string_view text) {
    const char* end = text.data() + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        auto [stop, error] = std::from_chars(text.data() + 2, end, value, 16);
        if (error != std::errc() || stop != end)
            return std::nullopt;
        // Wraps like the Windows layer: 0xFFFFFFFF is -1.
        return static_cast<std::int32_t>(value);
    }
    // from_chars takes a '-' but no '+'; "+-5" must not slip through either.
    if (text.size() > 1 && text[0] == '+' && text[1] >= '0' && text[1] <= '9') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> TIniFile::KeyProblem(const std::string& Key) {
    if (Key.find_first_of("\r\n") != std::string::npos) {
        return kLineBreakProblem;
    }
    std::string_view name = Trim(Key);
    if (Key.find('=') != std::string::npos ||
        (!name.empty() && (name.front() == '[' || name.front() == ';'))) {
        return "INI key must not contain '=' nor start with '[' or ';'";
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
    platform::FileContents file;
    if (const std::error_code error = platform::ReadWholeFile(FFileName, file)) {
        // The default stands in, as for a missing file; the log is where the failure shows.
        if (LogFile) {
            LogFile->Write(
                "TIniFile.ReadString - Unable to read " + FFileName + ": " + error.message(),
                TLogLevel::WARN);
        }
        return Default;
    }
    std::vector<TIniLine> lines = SplitLines(file.Text);
    TKeyPlace place = FindKey(lines, Section, Key);
    if (!place.Key)
        return Default;
    return std::string(ValueOf(file.Text, lines[*place.Key]));
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const {
    // A missing key reads as "", which is no integer either.
    return ParseInteger(ReadString(Section, Key, "")).value_or(Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

TIniFileCheck TIniFile::Check() const {
    using TState = TIniFileCheck::TState;
    platform::FileContents file;
    if (const std::error_code error = platform::ReadWholeFile(FFileName, file)) {
        return {TState::Unreadable, error.message()};
    }
    if (!file.Exists) {
        return {TState::Missing, {}};
    }
    if (file.Text.find('\0') != std::string::npos) {
        return {TState::NotText, "it holds a NUL byte"};
    }
    return {TState::Usable, {}};
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
    RefuseUnsafeText(Section, Key, Value);
    // A link stays a link: the file it points to is read and replaced, beside itself. It is
    // resolved once, so that the text read is the text replaced.
    std::filesystem::path target;
    std::error_code error = platform::ResolveSymbolicLinks(FFileName, target);
    platform::FileContents file;
    if (!error) {
        error = platform::ReadWholeFile(target, file);
    }
    // The replacement would pass over a read-only file: refused, as a write in place is.
    if (!error && file.Exists) {
        error = platform::CheckWritable(target);
    }
    if (!error) {
        error = platform::ReplaceFileAtomically(target, WithKey(file.Text, Section, Key, Value),
                                                file.Exists ? file.Mode : 0600);
    }
    if (error) {
        if (LogFile) {
            // The exception below is what the caller must get; a log that fails as well must
            // not replace it.
            try {
                LogFile->Write("TIniFile.WriteString - " + FFileName + ": " + error.message(),
                               TLogLevel::ERROR);
            } catch (const EInOutError&) {
            }
        }
        throw EIniFileException("Unable to write to " + FFileName);
    }
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}
