/*
 * Works out why no pedometer could be opened, from a scan that lists each interface with the errno
 * of opening it. DiagnoseNoDevice keeps the interfaces of the asked models and tests the causes in
 * a fixed order: nothing found, access refused, several of one model, and last a pedometer that is
 * there but did not open. For the last two the interfaces are first grouped into pedometers, since
 * one device can show two. ScanSimulator makes such a scan from a folder of device files; the
 * scan's Note is used only when nothing was found.
 */
#include "tools/podctl/device_diagnosis.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "sim/pedometer.h"
#include "sim/simulator_directory.h"

namespace podctl {

namespace {

// Compares addresses, not names: the scan and the caller must point to the same table entries, as
// a copy of one would not match.
bool IsAsked(const TModelInfo* model, const std::vector<const TModelInfo*>& models) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// The interfaces of one pedometer, in the order the scan found them.
struct FoundPedometer {
    const TModelInfo* Model = nullptr;
    std::vector<const TPedometerInterface*> Interfaces;
    std::vector<std::string> Nodes;  // without repeats: a simulated device has one file for both
};

// The result points into the scan's interfaces, so the scan must outlive it.
std::vector<FoundPedometer> Pedometers(const std::vector<const TPedometerInterface*>& interfaces) {
    std::vector<FoundPedometer> found;
    std::map<std::string, std::size_t> byDevice;
    for (const TPedometerInterface* interface : interfaces) {
        // The map holds positions in `found`, not pointers, because push_back may move the
        // elements. The devices A, B, A get the positions 0, 1, 0: two pedometers, the first with
        // two interfaces.
        const auto [at, added] = byDevice.try_emplace(interface->Device, found.size());
        if (added)
            found.push_back({interface->Model, {}, {}});
        FoundPedometer& pedometer = found[at->second];
        pedometer.Interfaces.push_back(interface);
        if (std::find(pedometer.Nodes.begin(), pedometer.Nodes.end(), interface->Node) ==
            pedometer.Nodes.end()) {
            pedometer.Nodes.push_back(interface->Node);
        }
    }
    return found;
}

std::string WhyNotOpened(const FoundPedometer& pedometer) {
    const std::string model = std::string("the ") + pedometer.Model->Name + " pedometer";
    const std::string again = "; unplug it and plug it in again";
    for (const TPedometerInterface* interface : pedometer.Interfaces) {
        // The first interface with an error decides the text. EACCES and EPERM do not get here, as
        // DiagnoseNoDevice has returned for them.
        if (interface->OpenError != 0) {
            return model + " is plugged in, but " + interface->Node +
                   " cannot be opened: " + std::strerror(interface->OpenError) + " (errno " +
                   std::to_string(interface->OpenError) + ")" +
                   (interface->OpenError == EBUSY ? "; close the program that holds it, or unplug "
                                                    "it and plug it in again"
                                                  : again);
        }
    }
    const std::string where = model + " on " + Joined(pedometer.Nodes, " and ");
    // From here on every interface opened, so their number is the clue: a single one means that
    // half of the device is missing, two mean that the device is complete but silent.
    if (pedometer.Interfaces.size() < 2)
        return where + " shows only one of its two interfaces" + again;
    return where + " opens, but its interfaces did not answer the driver library's discovery" +
           again;
}

}  // namespace

TNoDeviceDiagnosis DiagnoseNoDevice(const TBusScan& scan,
                                    const std::vector<const TModelInfo*>& models) {
    std::vector<const TPedometerInterface*> asked;
    for (const TPedometerInterface& interface : scan.Interfaces) {
        if (IsAsked(interface.Model, models))
            asked.push_back(&interface);
    }
    TNoDeviceDiagnosis diagnosis;
    // Kind starts as NoPedometer, so just the text is set. Interfaces of models that were not
    // asked for do not count as found.
    if (asked.empty()) {
        diagnosis.Text = "no pedometer found" + (scan.Note.empty() ? "" : " (" + scan.Note + ")");
        return diagnosis;
    }

    // A refusal comes first: with nodes this user may not open, the library saw nothing of
    // them, however many are plugged in.
    for (const TPedometerInterface* interface : asked) {
        if ((interface->OpenError == EACCES || interface->OpenError == EPERM) &&
            std::find(diagnosis.Nodes.begin(), diagnosis.Nodes.end(), interface->Node) ==
                diagnosis.Nodes.end()) {
            diagnosis.Nodes.push_back(interface->Node);
        }
    }
    if (!diagnosis.Nodes.empty()) {
        diagnosis.Kind = TNoDeviceKind::NoAccess;
        diagnosis.Text = "permission denied on " + Joined(diagnosis.Nodes, ", ");
        return diagnosis;
    }

    const std::vector<FoundPedometer> pedometers = Pedometers(asked);
    std::map<const TModelInfo*, int> perModel;
    bool several = false;
    // The increment stands left of the || so that it runs for every pedometer. The other way round
    // counting would stop once `several` is true, and three of one model would be told as two.
    for (const FoundPedometer& pedometer : pedometers)
        several = ++perModel[pedometer.Model] > 1 || several;
    if (several) {
        diagnosis.Kind = TNoDeviceKind::Several;
        // Lists every asked pedometer plugged in, not just the doubled model: two of one and one
        // of another give three names, in the order of `models`. For a model not plugged in
        // perModel gives 0 and nothing is added.
        for (const TModelInfo* model : models) {
            for (int i = 0; i < perModel[model]; ++i)
                diagnosis.Models.push_back(model->Name);
        }
        diagnosis.Text = std::to_string(diagnosis.Models.size()) + " pedometers are plugged in (" +
                         Joined(diagnosis.Models, ", ") + "); unplug all but one";
        return diagnosis;
    }

    // One of each model at most, and none answered: the first asked is the one to tell about.
    const FoundPedometer* told = &pedometers.front();
    for (const TModelInfo* model : models) {
        const auto it = std::find_if(pedometers.begin(), pedometers.end(),
                                     [&](const FoundPedometer& p) { return p.Model == model; });
        if (it != pedometers.end()) {
            told = &*it;
            break;
        }
    }
    diagnosis.Kind = TNoDeviceKind::NotOpened;
    diagnosis.Nodes = told->Nodes;
    diagnosis.Text = WhyNotOpened(*told);
    return diagnosis;
}

TBusScan ScanSimulator(const std::string& directory) {
    TBusScan scan;
    const sim::SimulatorDirectory bus(directory);
    std::vector<std::string> names;
    std::string error;
    // A folder that cannot be read gives an empty scan with a note, which the diagnosis then shows
    // behind "no pedometer found".
    if (!bus.DeviceNames(names, error)) {
        scan.Note = "the simulator directory " + directory + " cannot be read: " + error;
        return scan;
    }
    std::vector<std::string> damaged;
    for (const std::string& name : names) {
        const std::optional<sim::DeviceState> device = bus.Load(name, error);
        // The bus leaves a damaged file out as well; the note says which.
        if (!device) {
            damaged.push_back(error);
            continue;
        }
        // An unplugged device has a file but is left out, as a real bus would not show it either.
        if (!device->plugged)
            continue;
        TPedometerInterface interface;
        interface.Model = ModelByNumber(static_cast<int>(device->model));
        // Both entries of a device carry its name here, so Pedometers counts them as one.
        interface.Device = name;
        interface.Node = bus.DevicePath(name).string();
        // The knob stands for another program holding the device.
        interface.OpenError = device->knobs.refuseOpen ? EBUSY : 0;
        scan.Interfaces.push_back(interface);
        // push_back copies, so the second interface is the same entry again with the same node and
        // error. Without the knob there is one entry, which WhyNotOpened tells as a missing
        // interface.
        if (device->knobs.commandInterface)
            scan.Interfaces.push_back(interface);
    }
    if (!damaged.empty())
        scan.Note = "unreadable device files: " + Joined(damaged, "; ");
    return scan;
}

}  // namespace podctl
