/*
 * Checks a source tree against the layout's rules and returns each breach as a file, a line and a
 * reason. The include check walks the tree, picks the #include lines out of each source and judges
 * them by the folder of the including file: quoted names against the ranks and the allowances,
 * angle-bracket names against the places for Qt and windows.h. A second check reads the
 * CMakeLists.txt files, so that a target cannot reach into another folder by listing its sources.
 * Paths are compared as text relative to the root with '/' between the parts, the form the tables
 * below are written in.
 */
#include "tests/layout/include_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/files.h"

namespace layout {

namespace {

namespace fs = std::filesystem;

// Rank of each layer of the direction; a file may include its own layer's files and those of
// lower ranks. The two front ends share a rank and use neither each other nor another tool.
const std::map<std::string_view, int> kRanks = {
    {"platform", 1}, {"core", 2},  {"device", 3}, {"service", 4},
    {"session", 5},  {"tools", 6}, {"window", 7}, {"win32", 7},
};

// Folders that may include anything.
const std::set<std::string_view> kFree = {"tests", "bench", "fuzz"};

// Every folder of the tree that holds C or C++ sources; another one first needs its place.
const std::set<std::string_view> kFolders = {
    "platform", "core", "device", "service", "session", "tools", "window", "win32",
    "rmdll",    "sim",  "assets", "tests",   "bench",   "fuzz",  "pod",
};

// The few uses across the direction that the layout means, each with its reason. `from` is a
// file or a folder (ending in '/'), `to` a file or a folder.
struct TAllowance {
    std::string_view from;
    std::string_view to;
    std::string_view why;
};
// An entry applies only when both its sides match, and it is looked up before the ranks, so it can
// permit what they refuse. The first one lets sim/podsim.cpp include core/models.h but no other
// file of core.
constexpr std::array kAllowances = {
    TAllowance{"sim/", "core/models.h", "the model table is the simulator's too"},
    TAllowance{"assets/", "core/models.h", "the artwork is drawn per model"},
    TAllowance{"sim/podsim.cpp", "tools/cli/", "podsim's command line has every tool's style"},
    TAllowance{"rmdll/hid/simulated.cpp", "sim/",
               "the simulated bus is the pedometer's front end inside the library"},
    TAllowance{"tools/walkthrough/", "window/", "the walkthrough drives the real window"},
    TAllowance{"tools/walkthrough/", "assets/", "the walkthrough drives the real window"},
};

// Where Qt belongs: the Linux front end and what drives or draws for it, and the tests.
const std::set<std::string_view> kQtUnits = {"window", "tools/walkthrough", "assets", "tests",
                                             "bench"};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "tools/podctl" for a tool's files, "tools/cli" for the shared style, the top folder otherwise.
std::string UnitOf(std::string_view path) {
    // "tools/podctl/main.cpp" gives "tools/podctl", while a file directly in tools gives "tools".
    // Without a slash the whole text is the top folder, so a unit such as "core" comes back
    // unchanged.
    const std::size_t slash = path.find('/');
    const std::string_view top = path.substr(0, slash);
    if (top != "tools" || slash == std::string_view::npos)
        return std::string(top);
    const std::size_t next = path.find('/', slash + 1);
    if (next == std::string_view::npos)
        return "tools";
    return std::string(path.substr(0, next));
}

// The result is a view into the argument, so a temporary string passed here must live until the
// view has been used.
std::string_view TopOf(std::string_view unit) {
    return unit.substr(0, unit.find('/'));
}

// No rank means the unit stands outside the direction, as sim, assets and rmdll do; the caller
// must then permit its uses by name. Every tool except tools/cli gets the rank of "tools" through
// its top folder.
std::optional<int> RankOf(std::string_view unit) {
    if (unit == "tools/cli")
        return std::nullopt;  // a leaf that every program's command line uses
    const auto rank = kRanks.find(TopOf(unit));
    return rank == kRanks.end() ? std::nullopt : std::optional<int>(rank->second);
}

// A pattern ending in '/' covers everything below that folder; one without it matches a single
// path exactly.
bool Matches(std::string_view pattern, std::string_view path) {
    return pattern.ends_with('/') ? StartsWith(path, pattern) : path == pattern;
}

// Why `file` may not include `target`; nullopt when it may.
std::optional<std::string> ProjectIncludeProblem(const std::string& file,
                                                 const std::string& target) {
    const std::string from = UnitOf(file);
    // This comes before the exemptions below, so even tests must write the folder. "files.h" fails
    // for want of a slash, and "../core/models.h" fails because ".." is no known folder.
    if (target.find('/') == std::string::npos || !kFolders.contains(TopOf(UnitOf(target))))
        return "names no folder of the tree: write it as \"folder/file.h\"";
    const std::string to = UnitOf(target);
    // Units are compared, not top folders: two files of tools/podctl may use each other, but
    // tools/podctl and tools/walkthrough count as strangers.
    if (to == from || to == "pod" || kFree.contains(TopOf(from)))
        return std::nullopt;
    for (const TAllowance& allowed : kAllowances) {
        if (Matches(allowed.from, file) && Matches(allowed.to, target))
            return std::nullopt;
    }
    // The driver library and the simulator stand beside the layers, on the platform's files.
    if ((from == "rmdll" || from == "sim") && to == "platform")
        return std::nullopt;
    // Either rank may be missing. The comparisons below then do not hold, and the include is
    // refused unless a rule above or the next one names it.
    const std::optional<int> fromRank = RankOf(from);
    const std::optional<int> toRank = RankOf(to);
    // The shared command-line style, the simulator's notices and the artwork serve the programs
    // at the top: the tools and the front ends.
    const bool top = fromRank && *fromRank >= kRanks.at("tools");
    if (top && (to == "tools/cli" || to == "sim" || to == "assets"))
        return std::nullopt;
    // Strictly lower, since the same unit was already let through above: device (3) may use core
    // (2), but window (7) may not use win32 (7), nor one tool (6) another.
    if (fromRank && toRank && *toRank < *fromRank)
        return std::nullopt;
    return from + " may not use " + to + ": it runs against the layers' direction";
}

bool IsQtHeader(std::string_view name) {
    // Matches both <QTimer> and <QtCore/QString>. The cast is needed because isalpha is undefined
    // for negative char values.
    return name.size() > 1 && name[0] == 'Q' && std::isalpha(static_cast<unsigned char>(name[1]));
}

// Case is ignored because Windows finds the header under any spelling, so <Windows.h> counts too.
bool IsWindowsHeader(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "windows.h";
}

// By the platform, or by the Windows-only interface a seam's implementation is built on.
bool NamedForWindows(const std::string& file) {
    // Only the file's own name is searched, in lower case; a folder with such a word in its name
    // does not count.
    const std::string name = fs::path(file).filename().string();
    for (const char* word : {"windows", "win32", "winhttp", "xmllite"}) {
        if (name.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool QtAllowed(const std::vector<TQtAllowance>& qt, const std::string& file) {
    return std::any_of(qt.begin(), qt.end(), [&](const TQtAllowance& a) { return a.File == file; });
}

struct TInclude {
    int line;
    char open;  // '"' or '<'
    std::string name;
};

// Reads line by line without a preprocessor, so includes inside any #if branch are found, whatever
// the platform. Lines count from 1, and names come without their quotes or brackets.
std::vector<TInclude> IncludesOf(std::string_view text) {
    std::vector<TInclude> found;
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        // The last line may lack a newline: find then gives npos, which min turns into the text's
        // end, and start moves past it to end the loop.
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, newline - start);
        start = newline + 1;
        ++number;
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        // Blanks after '#' are accepted. "#include_next" passes this comparison of seven
        // characters but fails below, where '_' is neither a quote nor a bracket; an include
        // through a macro is left out there as well.
        if (at == std::string::npos || line.substr(at, 7) != "include")
            continue;
        at = line.find_first_not_of(" \t", at + 7);
        if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
            continue;
        const char close = line[at] == '"' ? '"' : '>';
        const std::size_t end = line.find(close, at + 1);
        if (end == std::string::npos)
            continue;
        found.push_back({number, line[at], std::string(line.substr(at + 1, end - at - 1))});
    }
    return found;
}

// The extension is compared with its dot and its case, so ".H" is not a source here.
bool IsSource(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".h",   ".hpp", ".c",   ".cc",
                                                      ".cpp", ".cxx", ".inl", ".ipp"};
    return kExtensions.contains(path.extension().string());
}

}  // namespace

const std::vector<TQtAllowance>& QtBelowTheFrontEnd() {
    // Every layer below the front end has its own form of what Qt did there: none is left.
    static const std::vector<TQtAllowance> kList = {};
    return kList;
}

std::vector<TIncludeViolation> CheckFileIncludes(const std::string& file, std::string_view text,
                                                 const std::vector<TQtAllowance>& qt) {
    std::vector<TIncludeViolation> found;
    const std::string unit = UnitOf(file);
    // One finding stands for the whole file: without a known folder there is nothing to judge its
    // includes by.
    if (!kFolders.contains(TopOf(unit))) {
        found.push_back({file, 0, "", "the folder has no place among the layers"});
        return found;
    }
    for (const TInclude& include : IncludesOf(text)) {
        const std::string written =
            include.open == '"' ? '"' + include.name + '"' : '<' + include.name + '>';
        if (include.open == '"') {
            if (std::optional<std::string> problem = ProjectIncludeProblem(file, include.name))
                found.push_back({file, include.line, written, *problem});
        } else if (IsQtHeader(include.name)) {
            // Both forms are looked up because kQtUnits mixes them: "tools/walkthrough" is found
            // as a unit, "window" as a top folder. For tools/podctl neither "tools/podctl" nor
            // "tools" is listed, so Qt there is a breach unless `qt` names the file.
            if (!kQtUnits.contains(unit) && !kQtUnits.contains(TopOf(unit)) && !QtAllowed(qt, file))
                found.push_back({file, include.line, written, "Qt below the front end"});
        } else if (IsWindowsHeader(include.name)) {
            if (!kFree.contains(TopOf(unit)) && TopOf(unit) != "win32" && !NamedForWindows(file))
                found.push_back({file, include.line, written,
                                 "windows.h outside a file named for its platform"});
        }
    }
    return found;
}

// Besides checking every source it reaches, this holds `qt` to the tree: an entry whose file no
// longer includes Qt is itself a breach, so the list cannot keep stale permissions. A root that
// cannot be opened for another reason than denied permission throws.
std::vector<TIncludeViolation> CheckTreeIncludes(const fs::path& root,
                                                 const std::vector<TQtAllowance>& qt) {
    std::vector<TIncludeViolation> found;
    std::set<std::string> withQt;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied);
    // An explicit iterator rather than a range-for, because the body needs depth() and must be
    // able to stop the descent into a folder.
    for (auto entry = walk; entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path& path = entry->path();
        const std::string name = path.filename().string();
        if (entry->is_directory()) {
            // Hidden folders, build folders at the top, and the fuzz corpus (no sources).
            const std::string relative = path.lexically_relative(root).generic_string();
            // "build" counts as a prefix only directly under the root; a folder of that name
            // further down is still checked.
            if (name.starts_with('.') || (entry.depth() == 0 && name.starts_with("build")) ||
                relative == "fuzz/corpus")
                entry.disable_recursion_pending();
            continue;
        }
        // Depth 0 is the root itself. A source there has no folder, and UnitOf would take its file
        // name for one.
        if (!entry->is_regular_file() || !IsSource(path) || entry.depth() == 0)
            continue;
        const std::string file = path.lexically_relative(root).generic_string();
        platform::FileContents contents;
        // A file can vanish between the walk and the read. Either failure is reported, so that an
        // unread file does not pass as a checked one.
        if (const std::error_code error = platform::ReadWholeFile(path, contents);
            error || !contents.Exists) {
            found.push_back(
                {file, 0, "", "cannot be read: " + (error ? error.message() : "it went away")});
            continue;
        }
        const std::string& text = contents.Text;
        std::vector<TIncludeViolation> own = CheckFileIncludes(file, text, qt);
        found.insert(found.end(), own.begin(), own.end());
        // CheckFileIncludes reports only breaches, so permitted uses of Qt have to be gathered
        // separately for the check of `qt` below.
        for (const TInclude& include : IncludesOf(text)) {
            if (include.open == '<' && IsQtHeader(include.name))
                withQt.insert(file);
        }
    }
    for (const TQtAllowance& entry : qt) {
        if (!withQt.contains(entry.File))
            found.push_back({entry.File, 0, "",
                             "includes no Qt any more (or is gone): take it off the list of "
                             "files that still may (" +
                                 entry.Why + ")"});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.File, a.Line) < std::tie(b.File, b.Line);
    });
    return found;
}

// Each CMakeLists.txt is judged alone: a target it adds sources to must be declared in that same
// file, and no line may name a source through "../".
std::vector<TIncludeViolation> CheckTreeTargets(const fs::path& root) {
    // The target's name is group 2 here, since group 1 holds the kind, but group 1 in kAdded. Both
    // need the name on the same line as the command, and a name written as a variable does not
    // match.
    static const std::regex kDeclared(R"(^\s*add_(library|executable)\s*\(\s*([A-Za-z0-9_.+-]+))");
    static const std::regex kAdded(R"(^\s*target_sources\s*\(\s*([A-Za-z0-9_.+-]+))");
    // The closing word boundary keeps ".c" from matching the start of a longer extension:
    // "../core/models.cpp" is found, "../core/rules.cmake" is not.
    static const std::regex kSourceUp(R"(\.\./[^\s)]*\.(c|cc|cpp|cxx|h|hpp)\b)");
    std::vector<TIncludeViolation> found;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied);
    for (auto entry = walk; entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path& path = entry->path();
        const std::string name = path.filename().string();
        if (entry->is_directory()) {
            if (name.starts_with('.') || (entry.depth() == 0 && name.starts_with("build")))
                entry.disable_recursion_pending();
            continue;
        }
        if (name != "CMakeLists.txt")
            continue;
        const std::string file = path.lexically_relative(root).generic_string();
        platform::FileContents contents;
        if (const std::error_code error = platform::ReadWholeFile(path, contents);
            error || !contents.Exists) {
            found.push_back(
                {file, 0, "", "cannot be read: " + (error ? error.message() : "it went away")});
            continue;
        }
        std::set<std::string> declared;
        // Kept with their line numbers until the whole file is read, so that the order of
        // declaration and target_sources does not matter.
        std::vector<std::pair<int, std::string>> added;
        const std::string_view text = contents.Text;
        int number = 0;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t newline = std::min(text.find('\n', start), text.size());
            const std::string line(text.substr(start, newline - start));
            start = newline + 1;
            ++number;
            // Only lines that begin as comments are skipped; a comment behind a command is
            // searched with it.
            if (line.find_first_not_of(" \t") != std::string::npos &&
                line[line.find_first_not_of(" \t")] == '#')
                continue;
            std::smatch match;
            if (std::regex_search(line, match, kDeclared))
                declared.insert(match[2]);
            if (std::regex_search(line, match, kAdded))
                added.emplace_back(number, match[1]);
            if (std::regex_search(line, match, kSourceUp))
                found.push_back({file, number, "",
                                 "names a source of another folder: " + match.str() +
                                     "; link its target instead"});
        }
        for (const auto& [line, target] : added) {
            if (!declared.contains(target))
                found.push_back({file, line, "",
                                 "adds sources to " + target +
                                     ", a target of another folder: declare them there"});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.File, a.Line) < std::tie(b.File, b.Line);
    });
    return found;
}

// One line per finding, as in "core/a.cpp:12: #include <QTimer>: Qt below the front end"; the
// include part is left out when there is none. No findings give an empty text.
std::string Described(const std::vector<TIncludeViolation>& violations) {
    std::string text;
    for (const TIncludeViolation& v : violations) {
        text += v.File + ":" + std::to_string(v.Line) + ": ";
        if (!v.Include.empty())
            text += "#include " + v.Include + ": ";
        text += v.Reason + "\n";
    }
    return text;
}

}  // namespace layout
