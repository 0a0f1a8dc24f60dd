// TIniFile over a file of arbitrary bytes: the program reads INI files written by hand, by the
// Windows edition and by older versions. Besides not crashing, a write must keep what the other
// keys read, and read back what it wrote.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "core/inifile.h"

namespace {

std::string ScratchFile() {
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("fuzz_inifile." + std::to_string(getpid()) + ".ini"))
                                        .string();
    // A static initialiser runs once, so the many calls, one per input, register a single exit
    // handler. It comes after path, so the handler runs before path is destroyed. An abort skips
    // exit handlers and leaves the file behind.
    static const bool registered = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove(path, ignored);
               }) == 0;
    }();
    (void)registered;
    return path;
}

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "inifile: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Returns a view into the caller's text. A carriage return goes only from the end, where a CRLF
// line leaves it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// The first "[section]" line and the first "key=" line after it, so that the reads hit names
// the input itself defines.
std::pair<std::string, std::string> FirstSectionAndKey(std::string_view text) {
    // Both stay empty when no section line is found, since key lines ahead of the first section
    // are passed over. For example, "x=1", "[ A ]", "k = 2" gives "A" and "k".
    std::string section;
    std::string key;
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // A last line without a newline empties the text, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!inSection && line.size() >= 2 && line.front() == '[') {
            const std::size_t close = line.find(']');
            // A missing bracket takes the rest of the line: "[abc" gives "abc".
            section =
                Trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = true;
        } else if (inSection && line.find('=') != std::string_view::npos) {
            // Later section lines do not reset the search, so "[a]", "[b]", "k=1" pairs "a" with
            // "k", a key that section a lacks.
            key = Trimmed(line.substr(0, line.find('=')));
            break;
        }
    }
    return {section, key};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchFile();
    {
        // The inner block closes the stream, so the bytes are flushed before TIniFile opens the
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            Fail("cannot write the scratch file", path);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto [section, key] = FirstSectionAndKey(text);
    const std::string kAbsent = "(absent)";

    TIniFile ini(path);
    // Must be read before the write below, as the value to compare with. The default stands in for
    // a missing key, so one that appears or vanishes also shows as a change.
    const std::string before = ini.ReadString(section, key, kAbsent);
    (void)ini.ReadInteger(section, key, 7);
    (void)ini.ReadBool(section, key, false);
    // The names the program itself reads.
    (void)ini.ReadInteger("Program Settings", "DebugLevel", 2);
    (void)ini.ReadString("Vorbix Server", "WSDLURL", "");
    (void)ini.ReadBool("Messages Settings", "Msg#1", false);

    const std::string kSection = "Messages Settings";
    const std::string kKey = "Msg#fuzz";
    ini.WriteString(kSection, kKey, "written");
    const std::string written = ini.ReadString(kSection, kKey, kAbsent);
    if (written != "written")
        Fail("a written value reads back differently", written);
    // When the input's own first key is the one just written, its value is meant to change. Case
    // is ignored here, so "[messages settings]" with "MSG#FUZZ" is left out of the comparison too.
    if (!(SameName(section, kSection) && SameName(key, kKey))) {
        const std::string after = ini.ReadString(section, key, kAbsent);
        if (after != before)
            Fail("a write changed another key",
                 "[" + section + "] " + key + ": '" + before + "' became '" + after + "'");
    }
    return 0;
}
