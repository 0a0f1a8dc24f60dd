#pragma once

// The application's handle on the pedometer: binds the driver library by name at run time and
// sends commands with retries. The model classes (KT410Class, RM270Class) implement the
// operations for their command sets; nothing above this layer knows about reports.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/pod_failure.h"

namespace platform {
class DynamicLibrary;
}

// Bytes of a reply or of the flag list.
using TBuff = std::vector<std::uint8_t>;

// The parameter bytes of a command: the first CommandLength - 1 are sent.
using TCommandParams = std::array<std::uint8_t, 63>;

// One reply block of day data while a command set assembles a day.
struct TRM270DataRecord {
    TBuff Data;
};

// A device failure the user is to see: 5003, or a text of its own (the French read-error text)
// that still counts as 5003 where a number is wanted. The cause says what failed, for the log
// and podctl: the command, the attempts and the library's last answer.
struct TDeviceFailureText {
    std::string Text;
};
class EDeviceError : public EPodFailure {
  public:
    explicit EDeviceError(std::string Cause = {})
        : EPodFailure(TErrorNumber::DeviceCommand, std::move(Cause)) {}
    explicit EDeviceError(const TDeviceFailureText& Message, std::string Cause = {})
        : EPodFailure(Message.Text, TErrorNumber::DeviceCommand, std::move(Cause)) {}
};

// An operation the model does not have (the RM270 cannot store a serial number).
class ENotImplemented : public EDeviceError {
  public:
    using EDeviceError::EDeviceError;
};

// Base64 of the standard alphabet without "=" fill.
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Upper-case hexadecimal with at least `minDigits` digits, as the log lines and serials show it.
std::string HexDigits(std::uintmax_t value, int minDigits);

// The driver library's calling convention: __stdcall in 32-bit Windows, as the library has
// always been called there; 64-bit Windows and Linux have one convention only.
#if defined(_WIN32) && !defined(_WIN64)
#define POD_DRIVER_CALL __stdcall
#else
#define POD_DRIVER_CALL
#endif

// The entry points of the driver library, as it exports them with C linkage. tDeviceIni answers
// a 32-bit value of which only the low byte counts as the Boolean result.
using TSendCommand = std::int32_t(POD_DRIVER_CALL*)(std::uint8_t command,
                                                    const std::uint8_t* parameter,
                                                    std::int32_t Clength, std::uint8_t* RBuffer,
                                                    std::int32_t Rlength);
using TtDeviceIni = std::int32_t(POD_DRIVER_CALL*)(void* Hwnd);
using TCloseDevice = void(POD_DRIVER_CALL*)();
using TUSB_SetPVID = void(POD_DRIVER_CALL*)(std::uint16_t nPID, std::uint16_t nVID);
using TSetDelayTime = std::int32_t(POD_DRIVER_CALL*)(std::int32_t time);

// The file the driver library is loaded from, through the normal search order.
#ifdef _WIN32
inline constexpr const char* kDriverLibraryName = "RMDLL.dll";
#else
inline constexpr const char* kDriverLibraryName = "librmdll.so";
#endif

// Whether a library that cannot be used is told in a message box as well as the log. The window
// tells it once per run: it makes a new device object every second while a device stays in.
enum class TDriverErrorReport { Box, LogOnly };

class ORVDeviceClass {
  public:
    // Loads the driver library by name and binds its entry points; a missing library or entry
    // point is logged, reported in a message box unless `Report` says otherwise, and leaves an
    // object that reports no device and fails every command like an unanswered one.
    explicit ORVDeviceClass(TDriverErrorReport Report = TDriverErrorReport::Box);
    // Releases nothing of the device or the library: the library closes the device after every
    // command and stays loaded.
    virtual ~ORVDeviceClass();
    ORVDeviceClass(const ORVDeviceClass&) = delete;
    ORVDeviceClass& operator=(const ORVDeviceClass&) = delete;

    // Opens the device for the window and the ID pair.
    void Init(std::uintptr_t WindowHandle, std::uint16_t nPID, std::uint16_t nVID);
    // Whether the discovery made by the last Init found the device.
    bool IsDeviceAvilable() const;
    // Whether the library loaded with all five entry points.
    bool IsDriverBound() const { return fDriverBound; }
    // Why it is not bound: the loader's reason, or the entry points missing; empty when bound.
    const std::string& DriverProblem() const { return fDriverProblem; }

    // The model operations; the base versions raise "not implemented".
    virtual std::string GetSerialNumber();
    virtual TBuff ReadFlagStatus();
    virtual void SetFlagStatus(std::uint8_t DayIndex);
    virtual void UnSetFlagStatus(std::uint8_t DayIndex);
    virtual void UnSetAllFlagStatus();
    virtual std::string ReadData(std::uint8_t DayIndex);
    virtual std::string SetSerialNumber(const std::string& serial);

    // The serial number wherever it becomes text (requests, the user agent, boxes, file names):
    // GetSerialNumber up to its first zero byte. An RM270 pads a short serial with zero bytes,
    // which the device layer accepts but no text may carry.
    std::string SerialNumberText();

  protected:
    // One command, up to three attempts with new discoveries and pauses; raises "5003".
    void SendCommandArray(std::uint8_t Command, const TCommandParams& Params,
                          std::int32_t CommandLength, std::int32_t ExpectedResultLength,
                          TBuff& Reply);
    // The same with a plainer retry and the reply as text; raises the read-error text.
    void SendCommandString(std::uint8_t Command, const TCommandParams& Params,
                           std::int32_t CommandLength, std::int32_t ExpectedResultLength,
                           std::string& Reply);

  private:
    void DeviceInit(std::uintptr_t WindowHandle);
    [[noreturn]] void NotImplemented(const char* operation) const;
    // Refuses lengths the parameter array or the library cannot carry, and a library that is
    // not there.
    void CheckCommand(const char* operation, std::uint8_t Command, std::int32_t CommandLength,
                      std::int32_t ExpectedResultLength) const;

    std::unique_ptr<platform::DynamicLibrary> fLibrary;  // never unloaded
    TSendCommand dll_SendCommand = nullptr;
    TUSB_SetPVID dll_USB_SetPVID = nullptr;
    TtDeviceIni dll_tDeviceIni = nullptr;
    TCloseDevice dll_CloseDevice = nullptr;  // required at binding, never called
    TSetDelayTime dll_SetDelayTime = nullptr;
    std::uint16_t pid = 0;
    std::uint16_t vid = 0;
    std::uintptr_t fWindowHandle = 0;
    bool fInitDevice = false;
    bool fDriverBound = false;
    std::string fDriverProblem;  // why the library cannot be used, for the commands' causes
};
