/*
 * Builds a one-line system description from the text of an os-release file and the machine name
 * that uname gives. DescribeRunningSystem gathers both and hands them to DescribeSystem, which
 * works on its arguments alone and has OsReleaseValue scan the text afresh for each key. A failed
 * read or uname call is reported and leaves an empty string, for which DescribeSystem has fallback
 * words.
 */
#include "core/system_description.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/logfile.h"
#include "platform/files.h"

namespace {

enum class Bitness { Bits32, Bits64, Unknown };

// uname machine names of the Linux ports, by the width of the kernel's (or the process
// personality's) word.
constexpr std::string_view k64BitMachines[] = {
    "x86_64",  "aarch64", "aarch64_be", "arm64", "ppc64", "ppc64le",     "s390x",
    "riscv64", "mips64",  "sparc64",    "ia64",  "alpha", "loongarch64", "parisc64",
};
constexpr std::string_view k32BitMachines[] = {
    "i386", "i486", "i586",    "i686",  "x86",  "arm",    "armeb", "ppc",        "ppcle",
    "s390", "mips", "riscv32", "sparc", "m68k", "parisc", "sh4",   "microblaze", "csky",
};

// Compares whole names, so "arm" in a table does not match "armv7l"; the prefix test in BitnessOf
// covers those.
bool IsOneOf(std::string_view machine, const auto& names) {
    for (std::string_view name : names) {
        if (machine == name)
            return true;
    }
    return false;
}

Bitness BitnessOf(std::string_view machine) {
    if (IsOneOf(machine, k64BitMachines))
        return Bitness::Bits64;
    // ARM machines name their architecture level: armv5tel, armv6l, armv7l, armv8l (the last
    // being a 32-bit process on a 64-bit core).
    if (IsOneOf(machine, k32BitMachines) || machine.starts_with("armv"))
        return Bitness::Bits32;
    // The empty name that MachineName gives after a failed uname ends here too.
    return Bitness::Unknown;
}

const char* BitnessText(Bitness bitness) {
    switch (bitness) {
        case Bitness::Bits32:
            return "(32-bit)";
        case Bitness::Bits64:
            return "(64-bit)";
        case Bitness::Unknown:
            break;
    }
    return "(unknown processor architecture)";
}

// The carriage return counts as blank so that a line ending in CR LF leaves none behind its value.
bool IsBlankOrReturn(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The result is a view into `text`, whose characters must outlive it.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlankOrReturn(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrReturn(text.back()))
        text.remove_suffix(1);
    return text;
}

// Undoes the quoting of one assignment's right-hand side: '...' is literal; inside "..." a
// backslash escapes only $ ` " and \ (otherwise it stays, as in a shell); outside quotes a
// backslash escapes any character. Blanks after the value are not part of it.
std::string UnquoteShellValue(std::string_view raw) {
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    raw = TrimBlanks(raw);
    std::string value;
    std::size_t i = 0;
    // Quoted and bare pieces join into one value: a"b"'c' gives abc.
    while (i < raw.size()) {
        const char c = raw[i++];
        if (c == '\'') {
            while (i < raw.size() && raw[i] != '\'')
                value += raw[i++];
            ++i;  // closing quote; an unclosed one runs to the end of the line
        } else if (c == '"') {
            while (i < raw.size() && raw[i] != '"') {
                const char d = raw[i++];
                // Inside double quotes, a\$b gives a$b, while a\nb keeps its backslash.
                if (d == '\\' && i < raw.size() && std::strchr("$`\"\\", raw[i]) != nullptr) {
                    value += raw[i++];
                } else {
                    value += d;
                }
            }
            ++i;
        } else if (c == '\\' && i < raw.size()) {
            value += raw[i++];
        } else {
            value += c;
        }
    }
    return value;
}

// Sets `next` to the start of the following line. For "A=1\nB=2" (7 characters) the first call
// gives 4 and the second 8, which is past the end and stops the caller's loop even without a final
// newline.
std::string LineAt(const std::string& text, std::size_t begin, std::size_t& next) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos)
        end = text.size();
    next = end + 1;
    return text.substr(begin, end - begin);
}

void ReportProblem(const std::string& what, int error) {
    const std::string message = "DescribeRunningSystem - " + what + ": " + std::strerror(error);
    if (LogFile != nullptr) {
        LogFile->Write(message, TLogLevel::WARN);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

std::string MachineName() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        ReportProblem("uname failed", errno);
        return "";
    }
    return names.machine;
}

}  // namespace

std::string OsReleaseValue(const std::string& osReleaseText, const std::string& key) {
    std::string value;
    std::size_t next = 0;
    for (std::size_t begin = 0; begin < osReleaseText.size(); begin = next) {
        const std::string line = LineAt(osReleaseText, begin, next);
        const std::string_view content = TrimBlanks(line);
        if (content.empty() || content.front() == '#')
            continue;
        // Only the first equals sign splits the line, so a value may contain more of them.
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (TrimBlanks(content.substr(0, equals)) != key)
            continue;
        value = UnquoteShellValue(content.substr(equals + 1));
    }
    return value;
}

std::string DescribeSystem(const std::string& osReleaseText, const std::string& machine) {
    std::string name = OsReleaseValue(osReleaseText, "PRETTY_NAME");
    // A key that is present but empty counts as absent. Without PRETTY_NAME, NAME=Debian and
    // VERSION=12 give "Debian 12"; VERSION alone gives "Linux 12".
    if (name.empty()) {
        name = OsReleaseValue(osReleaseText, "NAME");
        if (name.empty())
            name = "Linux";
        const std::string version = OsReleaseValue(osReleaseText, "VERSION");
        if (!version.empty())
            name += " " + version;
    }
    return name + " " + BitnessText(BitnessOf(machine));
}

std::string ReadFirstOsRelease(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        platform::FileContents file;
        const std::error_code error = platform::ReadWholeFile(path, file);
        // A file that exists but is empty ends the search too: its empty text is returned and the
        // next path is not tried.
        if (!error && file.Exists)
            return file.Text;
        // A missing file is the ordinary reason to look at the next place.
        if (error)
            ReportProblem("cannot read " + path, error.value());
    }
    return "";
}

std::string DescribeRunningSystem() {
    const std::string osRelease = ReadFirstOsRelease({"/etc/os-release", "/usr/lib/os-release"});
    return DescribeSystem(osRelease, MachineName());
}
