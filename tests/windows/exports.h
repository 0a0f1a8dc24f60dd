#pragma once

// RMDLL.dll as the application binds it: loaded by name at run time, its entry points looked
// up by their plain names.

#include <windows.h>

#include "rmdll/rmdll.h"

namespace windows_check {

// The header's declarations give the entry points' exact types, calling convention included.
struct Exports {
    decltype(&::USB_SetPVID) setPvid = nullptr;
    decltype(&::CloseDevice) closeDevice = nullptr;
    decltype(&::tDeviceIni) deviceIni = nullptr;
    decltype(&::SendCommand) sendCommand = nullptr;
    decltype(&::SetDelaytime) setDelaytime = nullptr;
    decltype(&::ResetDevice) resetDevice = nullptr;
    decltype(&::SetDevID) setDevId = nullptr;
};

template <typename Function>
bool Bind(HMODULE library, const char* name, Function& function) {
    // GetProcAddress hands out a generic pointer; the real type is the header's.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

// True when all seven were found.
inline bool BindAll(HMODULE library, Exports& e) {
    bool bound = true;
    bound &= Bind(library, "USB_SetPVID", e.setPvid);
    bound &= Bind(library, "CloseDevice", e.closeDevice);
    bound &= Bind(library, "tDeviceIni", e.deviceIni);
    bound &= Bind(library, "SendCommand", e.sendCommand);
    bound &= Bind(library, "SetDelaytime", e.setDelaytime);
    bound &= Bind(library, "ResetDevice", e.resetDevice);
    bound &= Bind(library, "SetDevID", e.setDevId);
    return bound;
}

}  // namespace windows_check
