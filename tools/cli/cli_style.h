#pragma once

// The command-line style every Pod Manager tool shares, on CLI11: -h/--help prints the help of
// the command it follows and exits 0, --version prints "<tool> <version>" and exits 0, and a
// usage mistake prints one line "<tool>: <what is wrong>", then a line naming the --help to
// read, and exits 2. Header-only; a tool links CLI11::CLI11 and pod_version.
//
//   CLI::App app;
//   pod_cli::SetUpTool(app, "podsim", "what it does");   // before adding commands
//   ... add commands and options ...
//   if (auto done = pod_cli::Parse(app, argc, argv, std::cout, std::cerr)) return *done;
//   try { ... run the selected command ... }
//   catch (const pod_cli::UsageError& e) { return pod_cli::ReportUsage(e, std::cerr); }
//
// A program whose toolkit takes options of its own calls ParseBesideToolkit in place of Parse.

// GCC 12 sees a null dereference in libstdc++ code that CLI11 inlines; the warning is a false
// positive and not ours to fix.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#endif
#include <CLI/CLI.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pod/version.h"

namespace pod_cli {

inline constexpr int kUsageExit = 2;

// A usage mistake that shows only after parsing (a value that depends on another, a file that is
// not there): `command` is the one whose --help explains it.
class UsageError : public std::runtime_error {
  public:
    UsageError(const CLI::App& command, const std::string& message)
        : std::runtime_error(message), command_(&command) {}
    const CLI::App& Command() const { return *command_; }

  private:
    const CLI::App* command_;
};

// The tool's name, its -h/--help and --version, and the words of its help. Call it before
// adding commands: they take the help flag and the help's layout over, and the footer too, so
// give the tool's footer after its commands.
inline void SetUpTool(CLI::App& app, const std::string& tool, const std::string& description) {
    app.name(tool);
    app.description(description);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", tool + " " + PODMANAGER_VERSION_TEXT,
                         "print the version and exit");
    app.group("Commands");
    const auto formatter = app.get_formatter();
    formatter->column_width(32);
    formatter->label("REQUIRED", "(required)");
    formatter->label("Positionals", "Arguments");
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->label("SUBCOMMANDS", "COMMANDS");
}

// How the user names a command: "podsim plug".
inline std::string CommandPath(const CLI::App& command) {
    std::string path = command.get_name();
    for (const CLI::App* up = command.get_parent(); up; up = up->get_parent())
        path = up->get_name() + " " + path;
    return path;
}

inline std::string ToolName(const CLI::App& command) {
    const CLI::App* root = &command;
    while (root->get_parent())
        root = root->get_parent();
    return root->get_name();
}

inline int ReportUsage(const CLI::App& command, const std::string& message, std::ostream& err) {
    err << ToolName(command) << ": " << message << "\n"
        << "Run '" << CommandPath(command) << " --help' for more information.\n";
    return kUsageExit;
}

inline int ReportUsage(const UsageError& error, std::ostream& err) {
    return ReportUsage(error.Command(), error.what(), err);
}

namespace detail {

// The innermost command the parse reached.
inline const CLI::App& Selected(const CLI::App& app) {
    const CLI::App* command = &app;
    while (!command->get_subcommands().empty())
        command = command->get_subcommands().back();
    return *command;
}

inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// What CLI11 reports, in one line that says what is wrong; CLI11's own text where it is clear.
inline std::string Describe(const CLI::App& command, const CLI::ParseError& error,
                            const std::vector<std::string>& extras) {
    const std::string what = error.what();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        if (first.size() > 1 && first[0] == '-')
            return "unknown option " + first;
        if (!command.get_subcommands(nullptr).empty())
            return "unknown command " + Quoted(first);
        return "unexpected argument " + Quoted(first);
    }
    if (what == "A subcommand is required")
        return "no command given";
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        // "NAME: why" of an argument: the validators' sentences name the value already.
        const auto colon = what.find(": ");
        if (colon != std::string::npos) {
            const CLI::Option* option = command.get_option_no_throw(what.substr(0, colon));
            if (option && !option->nonpositional())
                return what.substr(colon + 2);
        }
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // "--x: 1 required TEXT missing" and "--x: At Most 1 required but received 2"
        const auto colon = what.find(": ");
        const std::string name = colon == std::string::npos ? what : what.substr(0, colon);
        if (what.size() > 8 && what.compare(what.size() - 8, 8, " missing") == 0)
            return name + " wants a value";
        if (what.find("At Most 1 required") != std::string::npos)
            return name + " is given more than once";
    }
    return what;
}

// The command whose arguments were not taken, nearest the one selected, and those arguments;
// else the one that owns the option the error names ("--model: ..."), whose --help explains it.
inline const CLI::App& Offender(const CLI::App& app, const CLI::ParseError& error,
                                std::vector<std::string>& extras) {
    for (const CLI::App* command = &Selected(app); command; command = command->get_parent()) {
        extras = command->remaining();
        if (!extras.empty())
            return *command;
    }
    const std::string what = error.what();
    const std::string name = what.substr(0, what.find(": "));
    for (const CLI::App* command = &Selected(app); command; command = command->get_parent()) {
        if (command->get_option_no_throw(name) != nullptr)
            return *command;
    }
    return Selected(app);
}

// The command further up that owns the option a command did not take, when the user gave it
// after the command that took over ("podctl status --json").
inline const CLI::App* OwnerOfMisplaced(const CLI::App& command,
                                        const std::vector<std::string>& extras) {
    if (extras.empty() || extras.front().size() < 2 || extras.front()[0] != '-')
        return nullptr;
    const std::string name = extras.front().substr(0, extras.front().find('='));
    for (const CLI::App* up = command.get_parent(); up; up = up->get_parent()) {
        if (up->get_option_no_throw(name) != nullptr)
            return up;
    }
    return nullptr;
}

}  // namespace detail

// Parses the command line. std::nullopt: run the selected command. Otherwise the exit status
// after printing help or the version to `out` (0) or a usage error to `err` (2).
inline std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                                std::ostream& err) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        std::vector<std::string> extras;
        const CLI::App& command = detail::Offender(app, error, extras);
        if (const CLI::App* owner = detail::OwnerOfMisplaced(command, extras)) {
            return ReportUsage(*owner,
                               extras.front().substr(0, extras.front().find('=')) +
                                   " is an option of '" + CommandPath(*owner) +
                                   "': give it before the command",
                               err);
        }
        return ReportUsage(command, detail::Describe(command, error, extras), err);
    }
}

// The options Qt's application object takes for itself (QGuiApplication and QApplication), as
// "-name", "--name" or "-name=value". Those in the first list take a value, as the next word
// when not after "=".
struct ToolkitOptions {
    std::vector<std::string> withValue;
    std::vector<std::string> flags;
};

inline const ToolkitOptions& QtOptions() {
    static const ToolkitOptions options{
        {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
         "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
         "qmljsdebugger"},
        {"reverse", "widgetcount", "nograb", "dograb", "sync"}};
    return options;
}

namespace detail {

// "-platform" or "--platform=x" as the bare name "platform" and whether a value came with it.
inline std::optional<std::pair<std::string, bool>> ToolkitName(const std::string& word) {
    if (word.size() < 2 || word[0] != '-')
        return std::nullopt;
    const std::string bare = word.substr(word[1] == '-' ? 2 : 1);
    const auto equals = bare.find('=');
    return std::make_pair(bare.substr(0, equals), equals != std::string::npos);
}

inline bool Listed(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& listed : names) {
        if (listed == name)
            return true;
    }
    return false;
}

}  // namespace detail

// Parses the command line of a program whose toolkit reads options of its own (the tray
// program: -platform, -style): those are left for the toolkit, everything else is parsed as in
// every tool, so an unknown option or a stray argument is refused with exit status 2.
inline std::optional<int> ParseBesideToolkit(CLI::App& app, int argc, const char* const* argv,
                                             const ToolkitOptions& toolkit, std::ostream& out,
                                             std::ostream& err) {
    std::vector<const char*> ours;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        const auto name = i == 0 ? std::nullopt : detail::ToolkitName(word);
        if (name && detail::Listed(toolkit.flags, name->first) && !name->second)
            continue;
        if (name && detail::Listed(toolkit.withValue, name->first)) {
            if (!name->second) {
                if (i + 1 >= argc)
                    return ReportUsage(app, word + " wants a value", err);
                ++i;
            }
            continue;
        }
        ours.push_back(argv[i]);
    }
    return Parse(app, static_cast<int>(ours.size()), ours.data(), out, err);
}

// Validators whose refusals read as a sentence after the option's name.

// One of a fixed list, refused as: unknown model "RM999" (known: RM270, KT410).
inline CLI::Validator OneOf(std::vector<std::string> choices, const std::string& what) {
    std::string list;
    for (const std::string& choice : choices)
        list += (list.empty() ? "" : ", ") + choice;
    return CLI::Validator(
        [choices = std::move(choices), list, what](std::string& value) {
            for (const std::string& choice : choices) {
                if (value == choice)
                    return std::string();
            }
            return "unknown " + what + " " + detail::Quoted(value) + " (known: " + list + ")";
        },
        "", "one-of");
}

// Decimal digits only, from `low` to `high`.
inline CLI::Validator WholeNumber(std::uint64_t low, std::uint64_t high) {
    return CLI::Validator(
        [low, high](std::string& value) {
            const std::string wanted =
                "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            if (value.empty() || value.size() > 19 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                return detail::Quoted(value) + " is not " + wanted;
            }
            const std::uint64_t number = std::stoull(value);
            if (number < low || number > high)
                return value + " is not " + wanted;
            return std::string();
        },
        "", "whole-number");
}

// KEY=VALUE with a non-empty key.
inline CLI::Validator KeyValue() {
    return CLI::Validator(
        [](std::string& value) {
            const auto equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                return detail::Quoted(value) + " is not KEY=VALUE";
            return std::string();
        },
        "", "key-value");
}

}  // namespace pod_cli
