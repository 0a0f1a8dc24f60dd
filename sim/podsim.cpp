// podsim: plugs, unplugs, shows, tunes and traces the virtual pedometers of a simulator
// directory, the same ones the driver library sees when RMDLL_SIMULATOR names that directory.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/device_file.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"
#include "sim/uhid_device.h"

namespace {

constexpr int kFailure = 1;   // the command could not be carried out
constexpr int kBadUsage = 2;  // the command line itself is wrong

const char* const kUsage =
    "usage:\n"
    "  podsim [--dir DIR] plug NAME --model RM270|KT410 [--serial TEXT] [--flags BITS]\n"
    "                          [--day-number N] [--seed N]\n"
    "  podsim [--dir DIR] unplug NAME             the device leaves the bus; its memory stays\n"
    "  podsim [--dir DIR] show NAME               JSON: model, serial, flags, day_number,\n"
    "                                             plugged, knobs\n"
    "  podsim [--dir DIR] set NAME KEY=VALUE...   fault knobs and state\n"
    "  podsim [--dir DIR] trace NAME [--clear]    every report the device saw or answered;\n"
    "                                             --clear empties the trace after printing it\n"
    "  podsim uhid NAME --model ...               the same device as real kernel HID devices\n"
    "                                             (needs /dev/uhid), until interrupted\n"
    "\n"
    "--dir defaults to $RMDLL_SIMULATOR. Plugging a device that has a file plugs it in again\n"
    "with its memory; the options given change it. --serial: the RM270's serial text (default\n"
    "RM270 and ten digits of the seed), or the KT410's nine digits as the application writes\n"
    "them (default nine zeros). --flags: fourteen characters 0 or 1, day 1 first.\n"
    "\n"
    "Keys of set:\n";

struct CommandLine {
    std::string directory;
    std::string command;
    std::vector<std::string> arguments;
};

class UsageError {
  public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

  private:
    std::string message_;
};

int Fail(int code, const std::string& message) {
    std::cerr << "podsim: " << message << "\n";
    return code;
}

void PrintHelp() {
    std::cout << kUsage << sim::SettingsHelp();
}

// Everything after the global options: the command and its own arguments.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (const char* fromEnvironment = std::getenv("RMDLL_SIMULATOR")) {
        line.directory = fromEnvironment;
    }
    int i = 1;
    for (; i < argc && line.command.empty(); ++i) {
        std::string argument = argv[i];
        if (argument == "--dir") {
            if (i + 1 >= argc)
                throw UsageError("--dir wants a directory");
            line.directory = argv[++i];
        } else if (argument.rfind("--", 0) == 0) {
            throw UsageError("unknown option " + argument);
        } else {
            line.command = argument;
        }
    }
    for (; i < argc; ++i)
        line.arguments.emplace_back(argv[i]);
    if (line.command.empty())
        throw UsageError("no command given");
    return line;
}

// plug's options as settings, in the order given, so that one validation serves plug and set.
struct PlugOptions {
    std::optional<sim::Model> model;
    std::optional<std::uint32_t> seed;
    std::vector<std::pair<std::string, std::string>> settings;
};

PlugOptions ParsePlugOptions(const std::vector<std::string>& arguments) {
    PlugOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size())
            throw UsageError(option + " wants a value");
        const std::string& value = arguments[++i];
        if (option == "--model") {
            options.model = sim::ModelFromName(value);
            if (!options.model)
                throw UsageError("unknown model \"" + value + "\"");
        } else if (option == "--seed") {
            sim::DeviceState probe;
            std::string error;
            if (!sim::ApplySetting(probe, "seed", value, error))
                throw UsageError(error);
            options.seed = probe.seed;
            options.settings.emplace_back("seed", value);
        } else if (option == "--serial") {
            options.settings.emplace_back("serial", value);
        } else if (option == "--flags") {
            options.settings.emplace_back("flags", value);
        } else if (option == "--day-number") {
            options.settings.emplace_back("day_number", value);
        } else {
            throw UsageError("unknown option " + option);
        }
    }
    if (!options.model)
        throw UsageError("plug wants --model RM270 or KT410");
    return options;
}

bool ApplyAll(sim::DeviceState& device,
              const std::vector<std::pair<std::string, std::string>>& settings,
              std::string& error) {
    for (const auto& [key, value] : settings) {
        if (!sim::ApplySetting(device, key, value, error))
            return false;
    }
    return true;
}

void RequireName(const CommandLine& line, std::size_t maxArguments) {
    if (line.arguments.empty())
        throw UsageError(line.command + " wants a device name");
    if (!sim::SimulatorDirectory::IsValidName(line.arguments[0])) {
        throw UsageError("a device name is letters, digits, _ and -: \"" + line.arguments[0] +
                         "\"");
    }
    if (line.arguments.size() > maxArguments) {
        throw UsageError("too many arguments for " + line.command);
    }
}

// A plug-in starts a fresh exchange on a new handle; the device's memory stays.
void PlugIn(sim::DeviceState& device) {
    device.plugged = true;
    ++device.plugGeneration;
    device.exchange = sim::Exchange{};
}

int Plug(const sim::SimulatorDirectory& bus, const CommandLine& line) {
    RequireName(line, line.arguments.size());
    PlugOptions options = ParsePlugOptions(line.arguments);
    std::error_code ec;
    std::filesystem::create_directories(bus.Directory(), ec);
    if (ec)
        return Fail(kFailure, "cannot make " + bus.Directory().string() + ": " + ec.message());

    const std::string& name = line.arguments[0];
    sim::DeviceState fresh = sim::MakeDevice(*options.model, options.seed.value_or(1));
    fresh.plugGeneration = 0;  // PlugIn counts the first plug-in
    std::string refusal;
    std::string error;
    bool done = bus.Update(
        name,
        [&](sim::DeviceState& device, std::vector<std::string>&) {
            if (device.model != *options.model) {
                refusal = "device \"" + name + "\" is a " + std::string(ModelName(device.model));
                return false;
            }
            sim::DeviceState changed = device;
            if (!ApplyAll(changed, options.settings, refusal))
                return false;
            PlugIn(changed);
            device = std::move(changed);
            return true;
        },
        error, fresh);
    if (!done)
        return Fail(kFailure, error);
    if (!refusal.empty())
        return Fail(kBadUsage, refusal);
    return EXIT_SUCCESS;
}

int Unplug(const sim::SimulatorDirectory& bus, const CommandLine& line) {
    RequireName(line, 1);
    std::string error;
    bool done = bus.Update(
        line.arguments[0],
        [](sim::DeviceState& device, std::vector<std::string>&) {
            device.plugged = false;
            device.exchange = sim::Exchange{};  // a transfer in flight dies with the device
            return true;
        },
        error);
    return done ? EXIT_SUCCESS : Fail(kFailure, error);
}

int Show(const sim::SimulatorDirectory& bus, const CommandLine& line) {
    RequireName(line, 1);
    std::string error;
    auto device = bus.Load(line.arguments[0], error);
    if (!device)
        return Fail(kFailure, error);
    std::cout << sim::ShowText(*device);
    return EXIT_SUCCESS;
}

int Set(const sim::SimulatorDirectory& bus, const CommandLine& line) {
    RequireName(line, line.arguments.size());
    if (line.arguments.size() < 2)
        throw UsageError("set wants KEY=VALUE");
    std::vector<std::pair<std::string, std::string>> settings;
    for (std::size_t i = 1; i < line.arguments.size(); ++i) {
        const std::string& argument = line.arguments[i];
        std::size_t equals = argument.find('=');
        if (equals == std::string::npos)
            throw UsageError("not KEY=VALUE: \"" + argument + "\"");
        settings.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    }
    std::string refusal;
    std::string error;
    bool done = bus.Update(
        line.arguments[0],
        [&](sim::DeviceState& device, std::vector<std::string>&) {
            sim::DeviceState changed = device;
            if (!ApplyAll(changed, settings, refusal))
                return false;
            device = std::move(changed);
            return true;
        },
        error);
    if (!done)
        return Fail(kFailure, error);
    if (!refusal.empty())
        return Fail(kBadUsage, refusal);
    return EXIT_SUCCESS;
}

int Trace(const sim::SimulatorDirectory& bus, const CommandLine& line) {
    RequireName(line, 2);
    bool clear = line.arguments.size() == 2;
    if (clear && line.arguments[1] != "--clear") {
        throw UsageError("unknown option " + line.arguments[1]);
    }
    std::vector<std::string> lines;
    std::string error;
    if (!bus.ReadTrace(line.arguments[0], lines, error))
        return Fail(kFailure, error);
    for (const std::string& text : lines)
        std::cout << text << "\n";
    std::cout.flush();
    if (!std::cout)
        return Fail(kFailure, "cannot write the trace to standard output");
    if (clear && !bus.ClearTrace(line.arguments[0], error))
        return Fail(kFailure, error);
    return EXIT_SUCCESS;
}

// Runs until interrupted; the device's file in the simulator directory when one is given, else
// a factory-fresh device in memory.
int Uhid(const CommandLine& line) {
    std::string error;
    auto options = sim::ParseUhidArguments(line.arguments, error);
    if (!options)
        throw UsageError(error);
    if (!options->directory && !line.directory.empty())
        options->directory = line.directory;
    return sim::RunUhidPedometer(*options, std::cout, std::cerr);
}

int Run(const CommandLine& line) {
    if (line.command == "uhid")
        return Uhid(line);
    if (line.directory.empty()) {
        throw UsageError("no simulator directory: give --dir DIR or set RMDLL_SIMULATOR");
    }
    sim::SimulatorDirectory bus(line.directory);
    if (line.command == "plug")
        return Plug(bus, line);
    if (line.command == "unplug")
        return Unplug(bus, line);
    if (line.command == "show")
        return Show(bus, line);
    if (line.command == "set")
        return Set(bus, line);
    if (line.command == "trace")
        return Trace(bus, line);
    throw UsageError("unknown command \"" + line.command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintHelp();
            return EXIT_SUCCESS;
        }
    }
    try {
        return Run(ParseCommandLine(argc, argv));
    } catch (const UsageError& usage) {
        std::cerr << "podsim: " << usage.Message() << "\n(podsim --help lists the commands)\n";
        return kBadUsage;
    } catch (const std::exception& failure) {
        return Fail(kFailure, failure.what());
    }
}
