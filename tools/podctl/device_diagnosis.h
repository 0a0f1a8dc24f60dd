#pragma once

// Why the driver library found no pedometer. The library only answers "not available": for no
// pedometer at all, for two of one model (its discovery gives up then), and for one it could
// not open. podctl looks at the bus itself to tell these apart; what it found is plain data, so
// the diagnosis is a pure function of it.

#include <string>
#include <vector>

#include "core/models.h"

namespace podctl {

// One HID interface of a pedometer as the bus shows it, usable or not.
struct TPedometerInterface {
    const TModelInfo* Model = nullptr;
    // What the interface belongs to: a pedometer shows two interfaces of one USB device, so
    // pedometers are counted by this and not by interfaces.
    std::string Device;
    std::string Node;   // what the library opens: "/dev/hidraw3", or a simulated device's file
    int OpenError = 0;  // errno of opening Node; 0 when it opens
};

struct TBusScan {
    std::vector<TPedometerInterface> Interfaces;
    // Why the scan may have missed a pedometer (a folder it could not read); empty when nothing.
    std::string Note;
};

enum class TNoDeviceKind {
    NoPedometer,  // none of the asked models is plugged in
    Several,      // more than one of a model: the library takes none of them
    NoAccess,     // its nodes refuse this user
    NotOpened,    // it is there, but could not be opened or did not answer
};

struct TNoDeviceDiagnosis {
    TNoDeviceKind Kind = TNoDeviceKind::NoPedometer;
    std::vector<std::string> Models;  // Several: the model of each pedometer plugged in
    std::vector<std::string> Nodes;   // NoAccess: the refused nodes; NotOpened: the pedometer's
    std::string Text;                 // what is wrong and what to do, one line without "podctl: "
};

// The diagnosis over what a scan found, for the models asked for.
TNoDeviceDiagnosis DiagnoseNoDevice(const TBusScan& scan,
                                    const std::vector<const TModelInfo*>& models);

// The plugged devices of a simulator directory, as the library's simulated bus shows them.
TBusScan ScanSimulator(const std::string& directory);

}  // namespace podctl
