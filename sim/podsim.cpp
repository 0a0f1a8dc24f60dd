// podsim: plugs, unplugs, shows, tunes and traces the virtual pedometers of a simulator
// directory, the same ones the driver library sees when RMDLL_SIMULATOR names that directory.

#include <cstdint>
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
#include "tools/cli/cli_style.h"

namespace {

// Parses one subcommand and carries it out on a device's file, or hands the device to the uhid
// runner. Main binds the options to local variables, parses, then calls one handler; the handlers
// of device files work through SimulatorDirectory, whose Update holds the device's lock across the
// read, the change and the write. Failures leave a handler in two ways: an operation that fails
// returns Fail's status 1, while a refused value is thrown as UsageError, which Main turns into
// ReportUsage's status. Plug and Set gather refusals inside Update's callback and throw after it
// has returned, when the lock is released.
constexpr int kFailure = 1;  // the command could not be carried out

using pod_cli::UsageError;
using Settings = std::vector<std::pair<std::string, std::string>>;

const char* const kPlugNotes =
    "--serial: the RM270's serial text (default RM270 and ten digits of the seed), or the\n"
    "KT410's nine digits as the application writes them (default nine zeros).\n"
    "--flags: fourteen characters 0 or 1, day 1 first. A device that has a file is plugged in\n"
    "again with its memory; the options given change it.\n";

const char* const kUhidNotes =
    "The devices are made through uhid and answer until SIGINT or SIGTERM; \"ready\" is\n"
    "printed once their hidraw nodes exist. With a simulator directory the device's file\n"
    "holds its memory (podsim show, set and trace work while it runs); without one it lives\n"
    "in memory and starts factory-fresh.\n";

const char* const kSynopsis =
    "In full:\n"
    "  podsim [--dir DIR] plug NAME --model RM270|KT410 [--serial TEXT] [--flags BITS]\n"
    "                          [--day-number N] [--seed N]\n"
    "  podsim [--dir DIR] unplug NAME\n"
    "  podsim [--dir DIR] show NAME\n"
    "  podsim [--dir DIR] set NAME KEY=VALUE...\n"
    "  podsim [--dir DIR] trace NAME [--clear]\n"
    "  podsim uhid NAME [--model RM270|KT410] [--dir DIR] [--one-node] [options of plug]\n"
    "                   [KEY=VALUE...]\n"
    "\n"
    "--dir defaults to $RMDLL_SIMULATOR. Exit status: 0 done, 1 it could not be carried out, 2 a "
    "wrong command line or value\n"
    "(nothing was written then).\n";

// Returns the status so that a caller can write `return Fail(...)`. Messages go to standard error,
// which keeps the output of show and trace free of them.
int Fail(const std::string& message) {
    std::cerr << "podsim: " << message << "\n";
    return kFailure;
}

// Shared by the footers of set, uhid and the tool itself, so the three list the same keys.
std::string KeysHelp() {
    return "Keys of set:\n" + sim::SettingsHelp();
}

CLI::Validator DeviceName() {
    // CLI11 takes an empty string as acceptance and other text as the error to print. Checking at
    // parse time means that a bad name is a usage error, before DevicePath builds a file path from
    // it.
    return CLI::Validator(
        [](std::string& name) {
            if (sim::SimulatorDirectory::IsValidName(name))
                return std::string();
            return "\"" + name + "\" is not a device name (letters, digits, _ and -)";
        },
        "", "device-name");
}

CLI::Validator ModelChoice() {
    return pod_cli::OneOf({std::string(sim::ModelName(sim::Model::RM270)),
                           std::string(sim::ModelName(sim::Model::KT410))},
                          "model");
}

// The device options that plug and uhid share.
struct DeviceOptions {
    // Values stay as the text typed, so AsSettings can pass them on for ApplySetting to judge. The
    // Option pointers tell an option that was given from one left out, which an empty string could
    // not; they are null until AddTo has run, and Seed and AsSettings dereference them.
    std::string model;
    std::string seed;
    std::string serial;
    std::string flags;
    std::string dayNumber;
    CLI::Option* seedOption = nullptr;
    CLI::Option* serialOption = nullptr;
    CLI::Option* flagsOption = nullptr;
    CLI::Option* dayNumberOption = nullptr;

    // CLI11 keeps references to these members and writes to them while parsing, so the object must
    // stay where it is until the parse is over. Main gives plug and uhid an object each.
    void AddTo(CLI::App& command, bool modelRequired) {
        command.add_option("--model", model, "the model")
            ->type_name("RM270|KT410")
            ->check(ModelChoice())
            ->required(modelRequired);
        serialOption =
            command.add_option("--serial", serial, "the serial (see below)")->type_name("TEXT");
        flagsOption = command.add_option("--flags", flags, "the upload flags, fourteen 0 or 1")
                          ->type_name("BITS");
        dayNumberOption = command.add_option("--day-number", dayNumber, "KT410 day number")
                              ->type_name("N")
                              ->check(pod_cli::WholeNumber(0, 15));
        seedOption = command.add_option("--seed", seed, "the seed the day records come from")
                         ->type_name("N")
                         ->check(pod_cli::WholeNumber(0, 4294967295u));
    }

    // Empty when --model was not given, which can happen for uhid alone: plug requires the option.
    std::optional<sim::Model> Model() const {
        return model.empty() ? std::nullopt : sim::ModelFromName(model);
    }
    std::optional<std::uint32_t> Seed() const {
        if (!*seedOption)
            return std::nullopt;
        // The range check on --seed ends at 4294967295, the largest 32-bit value, so the cast
        // drops nothing.
        return static_cast<std::uint32_t>(std::stoul(seed));
    }
    // As settings of the device file, so that one validation serves plug, uhid and set.
    Settings AsSettings() const {
        // Lists just the options given, so plugging a known device in again leaves its other
        // settings alone. The order is fixed here and not by the command line: `--seed 7 --serial
        // X` yields serial=X, then seed=7.
        Settings settings;
        if (*serialOption)
            settings.emplace_back("serial", serial);
        if (*flagsOption)
            settings.emplace_back("flags", flags);
        if (*dayNumberOption)
            settings.emplace_back("day_number", dayNumber);
        if (*seedOption)
            settings.emplace_back("seed", seed);
        return settings;
    }
};

bool ApplyAll(sim::DeviceState& device, const Settings& settings, std::string& error) {
    // Applies in order and stops at the first refusal, with the earlier settings already in
    // `device`. Callers therefore pass a copy or a throwaway device and drop it when this returns
    // false.
    for (const auto& [key, value] : settings) {
        if (!sim::ApplySetting(device, key, value, error))
            return false;
    }
    return true;
}

// A setting refused on a device that plug or uhid would make: named as the option that gave it.
void CheckOnFreshDevice(const CLI::App& command, sim::Model model,
                        const std::optional<std::uint32_t>& seed, const Settings& settings) {
    // The probe is discarded; it exists to have the settings judged before anything touches the
    // disk. Its default seed of 1 matches the one Plug uses for a new device.
    sim::DeviceState probe = sim::MakeDevice(model, seed.value_or(1));
    std::string refusal;
    if (!ApplyAll(probe, settings, refusal)) {
        // A refusal that starts with a setting's key is reworded to name the option typed. For
        // example "day_number: too large" loses its 12-character prefix "day_number: " and becomes
        // "--day-number: too large". Text that starts with none of the four keys is passed on
        // unchanged.
        for (const char* key : {"serial", "flags", "day_number", "seed"}) {
            const std::string prefix = std::string(key) + ": ";
            if (refusal.rfind(prefix, 0) == 0) {
                std::string option = key == std::string("day_number") ? "day-number" : key;
                refusal = "--" + option + ": " + refusal.substr(prefix.size());
                break;
            }
        }
        throw UsageError(command, refusal);
    }
}

std::string ModelMismatch(const std::string& name, sim::Model actual) {
    const std::string model(sim::ModelName(actual));
    return "device \"" + name + "\" is model " + model + ": plug it in with --model " + model;
}

// A failure on a device, with the way out when the device simply is not there.
int DeviceFailure(const sim::SimulatorDirectory& bus, const std::string& name,
                  const std::string& error) {
    // Looked up after the failure and outside the lock, so the answer decides the wording alone;
    // the status is 1 either way.
    std::error_code ec;
    if (!std::filesystem::exists(bus.DevicePath(name), ec))
        return Fail(error + "; 'podsim plug " + name + " --model RM270|KT410' makes it");
    return Fail(error);
}

// A plug-in starts a fresh exchange on a new handle; the device's memory stays.
void PlugIn(sim::DeviceState& device) {
    device.plugged = true;
    // Counted even when the device is already plugged in: at generation 3 it goes to 4 while
    // `plugged` stays true. Update compares this number and then replaces the file instead of
    // overwriting it, which a watch on the folder notices.
    ++device.plugGeneration;
    device.exchange = sim::Exchange{};
}

int Plug(const sim::SimulatorDirectory& bus, const CLI::App& command, const std::string& name,
         const DeviceOptions& options) {
    const sim::Model model = *options.Model();
    const Settings settings = options.AsSettings();
    // Must come before the directory is made and before Update creates a lock file, so that a
    // wrong value leaves nothing behind.
    CheckOnFreshDevice(command, model, options.Seed(), settings);

    std::error_code ec;
    // A directory that already exists is no error. It has to exist before Update, which puts the
    // lock file in it.
    std::filesystem::create_directories(bus.Directory(), ec);
    if (ec)
        return Fail("cannot make " + bus.Directory().string() + ": " + ec.message());

    // Update starts from this state only when the device has no file; otherwise the stored device
    // is used and this one is ignored.
    sim::DeviceState fresh = sim::MakeDevice(model, options.Seed().value_or(1));
    fresh.plugGeneration = 0;  // PlugIn counts the first plug-in
    std::string refusal;
    std::string error;
    // Update also returns true when the callback declines the change, so `done` alone does not
    // mean plugged in; `refusal` has to be looked at as well.
    bool done = bus.Update(
        name,
        [&](sim::DeviceState& device, std::vector<std::string>&) {
            // Can differ only for a device read from its file, since a fresh one was made with
            // this model. The model of an existing device is not changed.
            if (device.model != model) {
                refusal = ModelMismatch(name, device.model);
                return false;
            }
            // The settings go to a copy, so a refusal halfway leaves `device` whole; returning
            // false then makes Update skip both the write and the trace.
            sim::DeviceState changed = device;
            if (!ApplyAll(changed, settings, refusal))
                return false;
            PlugIn(changed);
            device = std::move(changed);
            return true;
        },
        error, fresh);
    // Plain Fail and not DeviceFailure: a missing device is made here, so advice to plug it in
    // would not help.
    if (!done)
        return Fail(error);
    if (!refusal.empty())
        throw UsageError(command, refusal);
    return EXIT_SUCCESS;
}

int Unplug(const sim::SimulatorDirectory& bus, const std::string& name) {
    std::string error;
    // Without a `fresh` state a missing device is a failure. Unplugging a device that is already
    // unplugged and has no exchange in flight changes nothing, so Update leaves the file
    // unwritten.
    bool done = bus.Update(
        name,
        [](sim::DeviceState& device, std::vector<std::string>&) {
            device.plugged = false;
            device.exchange = sim::Exchange{};  // a transfer in flight dies with the device
            return true;
        },
        error);
    return done ? EXIT_SUCCESS : DeviceFailure(bus, name, error);
}

int Show(const sim::SimulatorDirectory& bus, const std::string& name) {
    std::string error;
    // Load takes the lock in shared mode, so the text printed is one whole state and not half of a
    // write in progress.
    auto device = bus.Load(name, error);
    if (!device)
        return DeviceFailure(bus, name, error);
    std::cout << sim::ShowText(*device);
    return EXIT_SUCCESS;
}

Settings SplitKeyValues(const std::vector<std::string>& arguments) {
    Settings settings;
    for (const std::string& argument : arguments) {
        // Splits at the first '=', so "serial=A=B" gives the key "serial" and the value "A=B", and
        // "serial=" gives an empty value. Arguments must contain '=': both lists pass the KeyValue
        // check during parsing. Without one, npos + 1 wraps to 0 and the whole argument would
        // become key and value alike.
        const std::size_t equals = argument.find('=');
        settings.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    }
    return settings;
}

int Set(const sim::SimulatorDirectory& bus, const CLI::App& command, const std::string& name,
        const Settings& settings) {
    std::string refusal;
    std::string error;
    bool done = bus.Update(
        name,
        [&](sim::DeviceState& device, std::vector<std::string>&) {
            // All or nothing: with three settings of which the second is refused, the first is
            // dropped along with the copy and the file stays as it was.
            sim::DeviceState changed = device;
            if (!ApplyAll(changed, settings, refusal))
                return false;
            device = std::move(changed);
            return true;
        },
        error);
    if (!done)
        return DeviceFailure(bus, name, error);
    // A declined change comes back from Update as success, so this test is what turns it into a
    // usage error.
    if (!refusal.empty())
        throw UsageError(command, refusal);
    return EXIT_SUCCESS;
}

int Trace(const sim::SimulatorDirectory& bus, const std::string& name, bool clear) {
    std::vector<std::string> lines;
    std::string error;
    // A device without a trace file yields no lines, prints nothing and still succeeds; a missing
    // device fails.
    if (!bus.ReadTrace(name, lines, error))
        return DeviceFailure(bus, name, error);
    for (const std::string& text : lines)
        std::cout << text << "\n";
    // Buffered output can fail as late as the flush, so the stream is tested after it. The trace
    // is cleared only once its lines have been written out, as otherwise a full disk or a closed
    // pipe would lose them.
    std::cout.flush();
    if (!std::cout)
        return Fail("cannot write the trace to standard output");
    if (clear && !bus.ClearTrace(name, error))
        return Fail(error);
    return EXIT_SUCCESS;
}

// Runs until interrupted; the device's file in the simulator directory when one is given, else
// a factory-fresh device in memory.
int Uhid(const CLI::App& command, sim::UhidOptions options) {
    // The model may be left out when a directory is given, because the device's file can supply
    // it; a device in memory has no other source.
    if (!options.directory && !options.model) {
        throw UsageError(command,
                         "a device without a simulator directory wants --model RM270|KT410");
    }
    if (auto failure = sim::RunUhidPedometer(options, std::cout, std::cerr)) {
        if (failure->badOptions)
            throw UsageError(command, failure->message);
        return Fail(failure->message);
    }
    return EXIT_SUCCESS;
}

int Main(int argc, char** argv) {
    CLI::App app;
    pod_cli::SetUpTool(app, "podsim",
                       "The virtual pedometers of a simulator directory: the devices that the\n"
                       "driver library sees when RMDLL_SIMULATOR names that directory.\n");
    // Exactly one subcommand, which lets all of them share `name` and lets the dispatch below end
    // in Trace without a test.
    app.require_subcommand(1);
    std::string directory;
    // The environment variable fills `directory` when --dir is absent, so an explicit --dir wins.
    app.add_option("--dir", directory, "the simulator directory")
        ->type_name("DIR")
        ->envname("RMDLL_SIMULATOR");

    std::string name;
    auto addName = [&name](CLI::App& command) {
        command.add_option("NAME", name, "the device")
            ->type_name("")
            ->required()
            ->check(DeviceName());
    };

    DeviceOptions plugOptions;
    CLI::App* plug =
        app.add_subcommand("plug", "plug the device in; a new one starts factory-fresh");
    addName(*plug);
    plugOptions.AddTo(*plug, true);
    plug->footer(kPlugNotes);

    CLI::App* unplug = app.add_subcommand("unplug", "the device leaves the bus; its memory stays");
    addName(*unplug);

    CLI::App* show = app.add_subcommand(
        "show", "the device as JSON: model, serial, flags, day_number, plugged, knobs");
    addName(*show);

    std::vector<std::string> keyValues;
    CLI::App* set = app.add_subcommand("set", "change fault knobs and state");
    addName(*set);
    set->add_option("KEY=VALUE", keyValues, "what to change, in order")
        ->type_name("")
        ->required()
        ->check(pod_cli::KeyValue());
    set->footer(KeysHelp());

    bool clear = false;
    CLI::App* trace =
        app.add_subcommand("trace", "every report the device saw or answered, one a line");
    addName(*trace);
    trace->add_flag("--clear", clear, "empty the trace after printing it");

    DeviceOptions uhidOptions;
    std::string uhidDirectory;
    std::string uhidPath = "/dev/uhid";
    bool uhidOneNode = false;
    std::vector<std::string> uhidKeyValues;
    CLI::App* uhid =
        app.add_subcommand("uhid", "the device as real kernel HID devices, until interrupted");
    addName(*uhid);
    // --model is optional here; Uhid refuses the command when the directory is missing too.
    uhidOptions.AddTo(*uhid, false);
    CLI::Option* uhidDirOption =
        uhid->add_option("--dir", uhidDirectory, "the simulator directory (default: podsim --dir)")
            ->type_name("DIR");
    uhid->add_flag("--one-node", uhidOneNode,
                   "both collections on one HID device (one hidraw node), told apart by report "
                   "IDs 1 (data) and 2 (command)");
    uhid->add_option("--uhid-path", uhidPath, "the uhid device to open (tests point it elsewhere)")
        ->type_name("PATH")
        ->capture_default_str();
    uhid->add_option("KEY=VALUE", uhidKeyValues, "settings applied at the start (as podsim set)")
        ->type_name("")
        ->check(pod_cli::KeyValue());
    uhid->footer(std::string(kUhidNotes) + "\n" + kPlugNotes + "\n" + KeysHelp());
    app.footer(std::string(kSynopsis) + "\n" + KeysHelp());

    // A value means that the command line has already been dealt with, and it is the exit status.
    if (auto done = pod_cli::Parse(app, argc, argv, std::cout, std::cerr))
        return *done;

    try {
        // Handled ahead of the directory check, since this is the one command that can run without
        // a directory.
        if (*uhid) {
            sim::UhidOptions options;
            options.name = name;
            options.model = uhidOptions.Model();
            options.seed = uhidOptions.Seed();
            options.settings = uhidOptions.AsSettings();
            const Settings extra = SplitKeyValues(uhidKeyValues);
            // KEY=VALUE settings follow those from the options, so for `--flags` together with
            // `flags=...` the KEY=VALUE one stands later in the list.
            options.settings.insert(options.settings.end(), extra.begin(), extra.end());
            // The nearest source wins: --dir after `uhid`, then --dir before it, then
            // RMDLL_SIMULATOR, which reaches `directory` through the tool's own option. With the
            // variable set, uhid therefore uses a device file even when no --dir is typed.
            if (*uhidDirOption)
                options.directory = uhidDirectory;
            else if (!directory.empty())
                options.directory = directory;
            options.uhidPath = uhidPath;
            options.oneNode = uhidOneNode;
            return Uhid(*uhid, std::move(options));
        }
        if (directory.empty()) {
            throw UsageError(app, "no simulator directory: give --dir DIR or set RMDLL_SIMULATOR");
        }
        sim::SimulatorDirectory bus(directory);
        if (*plug)
            return Plug(bus, *plug, name, plugOptions);
        if (*unplug)
            return Unplug(bus, name);
        if (*show)
            return Show(bus, name);
        if (*set)
            return Set(bus, *set, name, SplitKeyValues(keyValues));
        return Trace(bus, name, clear);
    } catch (const UsageError& usage) {
        return pod_cli::ReportUsage(usage, std::cerr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Usage errors are handled inside Main; other standard exceptions, such as one thrown by a
    // filesystem call, end here as a message and status 1 instead of terminating the program.
    try {
        return Main(argc, argv);
    } catch (const std::exception& failure) {
        return Fail(failure.what());
    }
}
