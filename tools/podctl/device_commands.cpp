// The device commands of podctl: status, reset-flags, backup.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logfile.h"
#include "core/models.h"
#include "platform/clock.h"
#include "session/upload_core.h"
#include "tools/cli/cli_style.h"
#include "tools/podctl/device_diagnosis.h"
#include "tools/podctl/hidraw_access.h"
#include "tools/podctl/podctl.h"

namespace podctl {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The asked model, or every model of the table in its order.
std::vector<const TModelInfo*> ModelsToTry(const Options& options) {
    // A null options.model means that --model was not given. FindDevice then opens the models in
    // the table's order, so with two different models plugged in the earlier one in the table is
    // used.
    if (options.model)
        return {options.model};
    std::vector<const TModelInfo*> models;
    for (const TModelInfo& model : kModels)
        models.push_back(&model);
    return models;
}

// What the bus the driver library uses shows: the simulator directory when RMDLL_SIMULATOR
// names a folder (the library's own rule), else the hidraw nodes.
TBusScan ScanBus() {
    const char* simulator = std::getenv("RMDLL_SIMULATOR");
    // With an error_code is_directory does not throw: a path that is missing or cannot be looked
    // at counts as no folder, and the scan goes on to the hidraw nodes.
    std::error_code error;
    if (simulator != nullptr && fs::is_directory(simulator, error))
        return ScanSimulator(simulator);
    TBusScan scan = ScanHidraw();
    // A note of the scan itself is kept, since it tells of a folder that could not be read; Note
    // holds one reason and this one would overwrite it.
    if (simulator != nullptr && scan.Note.empty()) {
        scan.Note = std::string("RMDLL_SIMULATOR=") + simulator +
                    " is not a folder, so the USB bus was searched";
    }
    return scan;
}

// One character for each flag in the buffer's order, with every nonzero byte shown as 1: the bytes
// 0, 1, 255 give "011".
std::string FlagText(const TBuff& flags) {
    std::string text;
    for (std::uint8_t flag : flags)
        text += flag != 0 ? '1' : '0';
    return text;
}

int Status(Context& context) {
    // The settings' state belongs to the status whatever the bus shows; standard error has told
    // it as a warning already, this puts it in the report.
    const std::optional<std::string> exposed = PasswordFileWarning(context.places);
    // As text the warning goes out before the search, so it is shown even when no device is found.
    // With --json it has to wait, because the output is a single object on one line.
    if (exposed && !context.options.json)
        context.out << "settings: " << *exposed << "\n";
    std::optional<OpenedDevice> opened = FindDevice(context);
    if (!opened)
        return NoDevice(context);
    const std::string serial = opened->device->SerialNumberText();
    const TBuff flags = opened->device->ReadFlagStatus();
    // The flags are read and shown for every model; this tells the reader whether they are upload
    // marks or a fixed pattern.
    const bool flagsKept = opened->model->KeepsUploadFlags;
    if (context.options.json) {
        json flagList = json::array();
        for (std::uint8_t flag : flags)
            flagList.push_back(flag != 0 ? 1 : 0);
        // Each element is a pair that begins with a string, which is what makes the json
        // constructor build an object here and not an array.
        json shown{{"device", "found"},
                   {"model", opened->model->Name},
                   {"serial", serial},
                   {"flags", flagList},
                   {"flags_on_device", flagsKept}};
        if (exposed)
            shown["settings_warning"] = *exposed;
        context.out << shown.dump() << "\n";
    } else {
        context.out << "device: found\n"
                    << "model: " << opened->model->Name << "\n"
                    << "serial: " << serial << "\n"
                    << "flags: " << FlagText(flags)
                    << (flagsKept ? " (day 1 first; 1 = uploaded)"
                                  : " (fixed: the " + std::string(opened->model->Name) +
                                        " keeps no upload flags)")
                    << "\n";
    }
    return kExitDone;
}

// UnSetAllFlagStatus is called for every model, and KeepsUploadFlags decides only what is
// reported. A model without flags also ends with kExitDone, so a script has to read "reset" to
// tell the two apart.
int ResetFlags(Context& context) {
    std::optional<OpenedDevice> opened = FindDevice(context);
    if (!opened)
        return NoDevice(context);
    opened->device->UnSetAllFlagStatus();
    const bool flagsKept = opened->model->KeepsUploadFlags;
    if (context.options.json) {
        context.out << json{{"model", opened->model->Name}, {"reset", flagsKept}}.dump() << "\n";
    } else if (flagsKept) {
        context.out << "flags reset: every day is marked as not uploaded\n";
    } else {
        context.out << "the " << opened->model->Name
                    << " keeps no upload flags: nothing to reset\n";
    }
    return kExitDone;
}

// Pads with a zero, 7 to "07". A number of three digits or more is not cut to two, so the caller
// passes 0 to 99 to keep the width fixed.
std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The serial comes from the device: only letters and digits go into a file name.
std::string FileNamePart(const std::string& text) {
    // "AB-12/3" becomes "AB123". Dropping the slashes and dots keeps the file inside the chosen
    // folder, and "unknown" keeps the name from having an empty part.
    std::string part;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            part += c;
    }
    return part.empty() ? "unknown" : part;
}

// Writes `contents` to a new file; an existing file is never replaced, a partial one never left.
void WriteNewFile(const fs::path& file, const std::string& contents) {
    // O_EXCL makes the check for an existing file and the creation one step, so no other program
    // can slip a file in between. Mode 0600 leaves the backup readable by its owner alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    }
    const char* data = contents.data();
    std::size_t left = contents.size();
    int failure = 0;
    // write may take fewer bytes than it was given: of 1000 bytes it may take 600, and the next
    // round offers the 400 that are left from offset 600. Empty contents skip the loop and leave
    // an empty file.
    while (left > 0 && failure == 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            // EINTR means a signal came before anything was written, so the same bytes are offered
            // again. Any other errno ends the loop through its condition.
            if (errno != EINTR)
                failure = errno;
            continue;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // A write can succeed while the data is still in memory; fsync waits for the disk and brings
    // out errors that appear only then.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // close stands first in the condition so that it runs after a failure too and the descriptor
    // is not leaked. The first failure is the one kept for the message.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        // O_EXCL has shown that this call created the file, so removing it cannot take an earlier
        // backup. A failing removal is ignored so that the write's own error is the one thrown.
        std::error_code ignored;
        fs::remove(file, ignored);
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(failure));
    }
}

int Backup(Context& context) {
    // Refused before the device is read: a mistyped folder would otherwise cost the whole read.
    const std::string& folder = context.command.outFolder;
    // Throws ERefused, which Run turns into kExitUsage; an empty --out is refused here as well.
    RequireFolder(folder, "the backup folder", "--out");
    std::optional<OpenedDevice> opened = FindDevice(context);
    if (!opened)
        return NoDevice(context);

    const std::string serial = opened->device->SerialNumberText();
    // Day indexes start at 0: a model with 14 records is read from 0 to 13.
    const int lastDay = opened->model->DayRecords - 1;
    // The clock is read once, and both the dates and the file name come from this value. A read
    // that runs past midnight therefore cannot shift the days against each other.
    const platform::LocalDateTime now = platform::CurrentClock().Now();
    // The days' dates as the upload counts them; a clock without a calendar date fails here,
    // before the read.
    std::vector<std::string> dates;
    for (int dayIndex = 0; dayIndex <= lastDay; ++dayIndex)
        dates.push_back(workflow::DayDate(now, dayIndex));
    // Every day is read before anything is written: a backup is whole or not made.
    std::string lines;
    for (int dayIndex = 0; dayIndex <= lastDay; ++dayIndex) {
        const std::string data = opened->device->ReadData(static_cast<std::uint8_t>(dayIndex));
        // dump() without an indent gives one line and escapes any line break inside the data, so
        // each day stays exactly one line of the file.
        lines += json{{"serial", serial},
                      {"model", opened->model->Name},
                      {"date", dates[static_cast<std::size_t>(dayIndex)]},
                      {"day_index", dayIndex},
                      {"data", data}}
                     .dump() +
                 "\n";
    }

    // Every part after the year has a fixed width, 7:08:09 being 070809, so the names of one
    // device's backups sort by time.
    const std::string stamp = std::to_string(now.year) + TwoDigits(now.month) + TwoDigits(now.day) +
                              "-" + TwoDigits(now.hour) + TwoDigits(now.minute) +
                              TwoDigits(now.second);
    // The stamp goes down to seconds: a second backup of the same device within one second gets
    // the same name, and WriteNewFile refuses it.
    const fs::path file = fs::path(folder) / (std::string(opened->model->Name) + "-" +
                                              FileNamePart(serial) + "-" + stamp + ".jsonl");
    WriteNewFile(file, lines);
    WriteLog("podctl backup - " + std::to_string(lastDay + 1) + " days written to " + file.string(),
             TLogLevel::INFO);
    if (context.options.json) {
        context.out << json{{"file", file.string()}, {"days", lastDay + 1}}.dump() << "\n";
    } else {
        context.out << "backup: " << lastDay + 1 << " days written to " << file.string() << "\n";
    }
    return kExitDone;
}

}  // namespace

// Tries the models one after another on the session's one device object and stops at the first
// that opens. An empty result means the library works but opened none of them; callers pass that
// on to NoDevice.
std::optional<OpenedDevice> FindDevice(Context& context) {
    for (const TModelInfo* model : ModelsToTry(context.options)) {
        // podctl's session has no window: the library registers nothing for it.
        const bool opened = context.session->OpenDevice(*model);
        ORVDeviceClass& device = *context.session->ORVDevice;
        // Checked before the result of the open: without the library every model fails to open,
        // which would otherwise be told as a missing pedometer. Run turns ENoDriver into
        // kExitNoDriver.
        if (!device.IsDriverBound()) {
            // Its message box has said so in the application's words; this says why.
            throw ENoDriver("the driver library cannot be used: " + device.DriverProblem() +
                            "; reinstall Pod Manager, which brings it");
        }
        if (opened) {
            // The pointer is borrowed: the session keeps the device, so the result must not
            // outlive it.
            return OpenedDevice{&device, model};
        }
    }
    return std::nullopt;
}

int NoDevice(Context& context) {
    // The bus is looked at only now, after the library has failed, and for the same models that
    // FindDevice tried.
    const TNoDeviceDiagnosis diagnosis = DiagnoseNoDevice(ScanBus(), ModelsToTry(context.options));
    json shown;
    // Each case sets "device", which the text output below reads back as a string. A new kind
    // needs a case here and a look at the exit codes at the end.
    switch (diagnosis.Kind) {
        case TNoDeviceKind::NoPedometer:
            shown = {{"device", "none"}};
            break;
        case TNoDeviceKind::Several:
            shown = {{"device", "several"}, {"models", diagnosis.Models}};
            break;
        case TNoDeviceKind::NoAccess:
            shown = {
                {"device", "no access"}, {"nodes", diagnosis.Nodes}, {"fix", PermissionFixText()}};
            break;
        case TNoDeviceKind::NotOpened:
            shown = {{"device", "not opened"}, {"nodes", diagnosis.Nodes}};
            break;
    }
    if (context.options.json)
        context.out << shown.dump() << "\n";
    else
        context.out << "device: " << shown["device"].get<std::string>() << "\n";
    // The reason goes to standard error, which leaves standard output with just the JSON object or
    // the "device:" line. Printable puts "?" for control characters, as the text can hold paths
    // from outside.
    context.err << "podctl: " << Printable(diagnosis.Text) << "\n";
    if (diagnosis.Kind == TNoDeviceKind::NoAccess)
        context.err << PermissionFixText() << "\n";
    if (diagnosis.Kind == TNoDeviceKind::NoPedometer) {
        WriteLog("podctl - " + diagnosis.Text, TLogLevel::WARN);
        return kExitNoDevice;
    }
    WriteLog("podctl - " + diagnosis.Text, TLogLevel::ERROR);
    // NoAccess and NotOpened share one exit code; a script tells them apart by "device" in the
    // output.
    return diagnosis.Kind == TNoDeviceKind::Several ? kExitSeveralDevices : kExitDeviceUnusable;
}

const std::vector<Command>& DeviceCommands() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Command> commands = {
        {"status", "device found or not, model, serial, the 14 upload flags", nullptr, Status},
        {"reset-flags", "mark every day as not uploaded (RM270)", nullptr, ResetFlags},
        {"backup", "every stored day, one JSON line each, into a new file in DIR",
         [](CLI::App& command, CommandOptions& options) {
             // CLI11 keeps a reference to outFolder and fills it during the parse, so the
             // CommandOptions must live until then. A missing --out already fails in the parse,
             // before Backup runs.
             command.add_option("--out", options.outFolder, "the folder of the backup file")
                 ->type_name("DIR")
                 ->required();
             command.footer(
                 "The file is named MODEL-SERIAL-YYYYMMDD-HHMMSS.jsonl; every day is read before\n"
                 "it is written, so a backup is whole or not made. DIR must exist.\n");
         },
         Backup},
    };
    return commands;
}

}  // namespace podctl
