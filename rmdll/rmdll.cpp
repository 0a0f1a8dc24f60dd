// The seven exports. Each one guards the C boundary: no C++ exception may reach a caller that
// cannot catch it, so an allocation failure or a backend's exception becomes the export's
// failure result.

#include "rmdll/rmdll.h"

#include "rmdll/library.h"

namespace {

template <typename Result, typename Body>
Result Guarded(Result onFailure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

extern "C" {

RMDLL_API void RMDLL_CALL USB_SetPVID(uint16_t nPID, uint16_t nVID) {
    rmdll::LibraryState& state = rmdll::State();
    state.ProductId = nPID;
    state.VendorId = nVID;
}

RMDLL_API void RMDLL_CALL CloseDevice(void) {
    Guarded(0, [] {
        rmdll::CloseBothInterfaces();
        return 0;
    });
}

RMDLL_API int32_t RMDLL_CALL tDeviceIni(void* Hwnd) {
    // On Windows the window hears of HID arrivals and removals from now on; on Linux the
    // handle is accepted and not used (see hidraw.cpp).
    return Guarded<int32_t>(0, [Hwnd] {
        rmdll::hid::RegisterForDeviceNotices(Hwnd);
        return rmdll::Discover() ? 1 : 0;
    });
}

RMDLL_API int32_t RMDLL_CALL SendCommand(uint8_t command, const uint8_t* parameter, int32_t Clength,
                                         uint8_t* RBuffer, int32_t Rlength) {
    try {
        return rmdll::ExchangeCommand(command, parameter, Clength, RBuffer, Rlength);
    } catch (...) {
        // Every exchange ends with the device closed, a failed one too.
        rmdll::CloseBothInterfaces();
        return -1;
    }
}

RMDLL_API int32_t RMDLL_CALL SetDelaytime(int32_t time) {
    rmdll::State().DelayTime = time;
    return time;
}

RMDLL_API int32_t RMDLL_CALL ResetDevice(void) {
    return Guarded<int32_t>(0, [] { return rmdll::WriteResetBlock() ? 1 : 0; });
}

RMDLL_API uint8_t RMDLL_CALL SetDevID(uint8_t id) {
    rmdll::State().TargetId = id;
    return id;
}

}  // extern "C"
