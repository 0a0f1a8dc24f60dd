#pragma once

// The control interface of the driver-library double (fake_rmdll.cpp). The double is loaded by
// the device class through the library override; a test reaches the same loaded copy with
// dlopen of the same file and scripts it through these functions.

#include <cstdint>

extern "C" {
// Forgets the script, the reply and the call log; discovery finds the device, every command is
// answered.
using FakeRmdllResetFn = void (*)();
// The answer of tDeviceIni.
using FakeRmdllSetDeviceFoundFn = void (*)(std::int32_t found);
// The results of the next SendCommand calls, in order; kFakeAnswer stands for "answer with the
// length asked". Calls beyond the script are answered.
using FakeRmdllScriptResultsFn = void (*)(const std::int32_t* results, std::int32_t count);
// The reply bytes copied into RBuffer on an answer (zero-filled to the length asked).
using FakeRmdllSetReplyFn = void (*)(const std::uint8_t* bytes, std::int32_t length);
// Every entry-point call since the last reset, one line each.
using FakeRmdllCallLogFn = const char* (*)();
}

inline constexpr std::int32_t kFakeAnswer = INT32_MIN;
