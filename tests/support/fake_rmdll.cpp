// A stand-in for the driver library with the same five entry points, answering as the test
// scripts it, so that retries, re-discoveries and failures happen on purpose.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/fake_rmdll.h"

// C linkage keeps the names unmangled, so a lookup by plain name finds them; default visibility
// exports them even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The initial values are also what a reset restores.
struct State {
    std::int32_t deviceFound = 1;
    std::deque<std::int32_t> results;
    std::vector<std::uint8_t> reply;
    std::string calls;
};

// One state for each loaded copy of the library, created at first use and shared by the entry
// points and the control functions.
State& The() {
    static State state;
    return state;
}

void Record(const std::string& line) {
    The().calls += line + "\n";
}

// `digits` is a minimum width: 5 with 2 digits gives "05", and a larger value is not cut.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace

FAKE_EXPORT void USB_SetPVID(std::uint16_t nPID, std::uint16_t nVID) {
    Record("USB_SetPVID " + Hex(nPID, 4) + " " + Hex(nVID, 4));
}

FAKE_EXPORT void CloseDevice() {
    Record("CloseDevice");
}

FAKE_EXPORT std::int32_t tDeviceIni(void* Hwnd) {
    // The cast to unsigned logs only the low 32 bits of a 64-bit handle; null is logged as 0.
    Record("tDeviceIni " + Hex(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(Hwnd)), 1));
    return The().deviceFound;
}

// "SendCommand 0C 05 01 want 1": the command block as sent and the reply length asked.
FAKE_EXPORT std::int32_t SendCommand(std::uint8_t command, const std::uint8_t* parameter,
                                     std::int32_t Clength, std::uint8_t* RBuffer,
                                     std::int32_t Rlength) {
    std::string line = "SendCommand " + Hex(command, 2);
    // Clength counts the command byte too, so 3 means two parameter bytes, and with 1 `parameter`
    // is not read.
    for (std::int32_t i = 0; i + 1 < Clength; ++i) {
        line += " " + Hex(parameter[i], 2);
    }
    // Logged before the result is chosen, so calls scripted to fail appear as well.
    Record(line + " want " + std::to_string(Rlength));
    std::int32_t result = kFakeAnswer;
    if (!The().results.empty()) {
        result = The().results.front();
        The().results.pop_front();
    }
    // A scripted result is returned with RBuffer untouched.
    if (result != kFakeAnswer) {
        return result;
    }
    std::vector<std::uint8_t> bytes = The().reply;
    // Cuts or zero-fills a copy of the reply: 01 02 with 4 asked becomes 01 02 00 00. RBuffer must
    // have room for Rlength bytes.
    bytes.resize(static_cast<std::size_t>(std::max(Rlength, 0)), 0);
    std::copy(bytes.begin(), bytes.end(), RBuffer);
    return Rlength;
}

#ifndef FAKE_RMDLL_WITHOUT_SETDELAYTIME
FAKE_EXPORT std::int32_t SetDelaytime(std::int32_t time) {
    Record("SetDelaytime " + std::to_string(time));
    return time;
}
#endif

FAKE_EXPORT void FakeRmdll_Reset() {
    The() = State{};
}

FAKE_EXPORT void FakeRmdll_SetDeviceFound(std::int32_t found) {
    The().deviceFound = found;
}

FAKE_EXPORT void FakeRmdll_ScriptResults(const std::int32_t* results, std::int32_t count) {
    // Replaces whatever is left of an earlier script.
    The().results.assign(results, results + count);
}

FAKE_EXPORT void FakeRmdll_SetReply(const std::uint8_t* bytes, std::int32_t length) {
    The().reply.assign(bytes, bytes + length);
}

FAKE_EXPORT const char* FakeRmdll_CallLog() {
    // Points into the log itself, so copy the text before the next recorded call or reset.
    return The().calls.c_str();
}
