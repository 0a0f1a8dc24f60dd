/*
 * Carries commands to the pedometer through a driver library bound at run time. The constructor
 * loads the library and resolves its entry points, recording a problem instead of throwing; Init
 * then sets the ID pair, runs the discovery and sets the delay. The model classes hand their
 * parameter blocks to SendCommandArray or SendCommandString, which check lengths and binding first
 * and try up to three times. A command still unanswered raises an EDeviceError whose cause names
 * the command and the last answer.
 */
#include "device/orv_device.h"

#include <cstdio>

#include "core/appstrings.h"
#include "core/logfile.h"
#include "platform/dynamic_library.h"
#include "platform/event_loop.h"
#include "platform/message_box.h"

namespace {

constexpr int kAttempts = 3;
constexpr std::int32_t kDelayTime = 50;
constexpr int kArrayRetryPauseMs = 500;
constexpr int kStringRetryPauseMs = 750;
// The library carries at most 64 command bytes and 64 reply bytes.
constexpr std::int32_t kMaxBlock = 64;

void ShowDriverError(appstrings::Id text) {
    platform::ShowOkBox(appstrings::Text(text), appstrings::Text(appstrings::SAppTitle));
}

// A missing name is appended to the list and the caller carries on, so that one message can tell
// of every absent entry point, as in "CloseDevice, SetDelaytime".
template <typename Function>
bool Bind(const platform::DynamicLibrary& library, const char* name, Function& function,
          std::string& missing) {
    function = reinterpret_cast<Function>(library.Symbol(name));
    if (function == nullptr) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    return true;
}

// The cause of a command that failed every attempt: what the library answered last, and what
// else the transport found out.
std::string NoAnswerCause(std::uint8_t Command, std::int32_t retSize,
                          std::int32_t ExpectedResultLength, bool foundAgain = true) {
    constexpr std::int32_t kBusy = 255;  // the device kept answering "err="
    return "command 0x" + HexDigits(Command, 2) + ": no answer after " + std::to_string(kAttempts) +
           " attempts (SendCommand returned " + std::to_string(retSize) + " for " +
           std::to_string(ExpectedResultLength) + " bytes" +
           (retSize == kBusy ? "; the device stayed busy" : "") +
           (foundAgain ? "" : "; the device was not found again") + ")";
}

}  // namespace

std::string HexDigits(std::uintmax_t value, int minDigits) {
    // Room for 31 characters: a 64-bit value needs at most 16 digits, and the width only pads with
    // zeros, so 0x123 with minDigits 2 gives 123.
    char text[32];
    std::snprintf(text, sizeof text, "%0*jX", minDigits, value);
    return text;
}

// An unusable library throws nothing: fDriverProblem keeps the reason, fDriverBound stays false,
// and Init and CheckCommand act on that. The log line is written in either report mode; only the
// box depends on Report.
ORVDeviceClass::ORVDeviceClass(TDriverErrorReport Report) {
    const auto report = [Report](appstrings::Id text) {
        if (Report == TDriverErrorReport::Box)
            ShowDriverError(text);
    };
    std::string reason;
    fLibrary = platform::DynamicLibrary::Load(kDriverLibraryName, reason);
    if (!fLibrary) {
        fDriverProblem = "cannot load " + std::string(kDriverLibraryName) + ": " + reason;
        WriteLog("ORVDeviceClass.Create - " + fDriverProblem, TLogLevel::ERROR);
        report(appstrings::SMsgDriverLoadError);
        return;
    }
    std::string missing;
    bool bound = Bind(*fLibrary, "SendCommand", dll_SendCommand, missing);
    // Bind stands before && so that it runs even after an earlier miss; the other way round the
    // first missing name would hide the rest.
    bound = Bind(*fLibrary, "tDeviceIni", dll_tDeviceIni, missing) && bound;
    bound = Bind(*fLibrary, "CloseDevice", dll_CloseDevice, missing) && bound;
    bound = Bind(*fLibrary, "USB_SetPVID", dll_USB_SetPVID, missing) && bound;
    bound = Bind(*fLibrary, "SetDelaytime", dll_SetDelayTime, missing) && bound;
    if (!bound) {
        fDriverProblem = std::string(kDriverLibraryName) + " lacks the entry points " + missing;
        WriteLog("ORVDeviceClass.Create - " + fDriverProblem, TLogLevel::ERROR);
        report(appstrings::SMsgDriverFunctionsError);
        return;
    }
    fDriverBound = true;
}

// Defined here, where DynamicLibrary is a complete type: the header only declares it, and the
// unique_ptr member needs the full definition to destroy it.
ORVDeviceClass::~ORVDeviceClass() = default;

// The ID pair is handed over before the discovery and the delay after it; SendCommandArray repeats
// the last two steps on a retry, with the window handle kept here. A further call replaces the
// availability answer.
void ORVDeviceClass::Init(std::uintptr_t WindowHandle, std::uint16_t nPID, std::uint16_t nVID) {
    pid = nPID;
    vid = nVID;
    fWindowHandle = WindowHandle;
    if (!fDriverBound) {
        // A library of another version may lack exactly the entry point we would call next.
        WriteLog("Init - no usable driver library: the device is not available", TLogLevel::ERROR);
        fInitDevice = false;
        return;
    }
    dll_USB_SetPVID(nPID, nVID);
    DeviceInit(WindowHandle);
    WriteLog("dll_SetDelayTime", TLogLevel::DEBUG);
    dll_SetDelayTime(kDelayTime);
}

void ORVDeviceClass::DeviceInit(std::uintptr_t WindowHandle) {
    WriteLog("DeviceInit **WindowHandle** - [" + HexDigits(WindowHandle, 2) + "]",
             TLogLevel::DEBUG);
    // Only the low byte of the library's answer is its Boolean.
    fInitDevice = (dll_tDeviceIni(reinterpret_cast<void*>(WindowHandle)) & 0xFF) != 0;
}

bool ORVDeviceClass::IsDeviceAvilable() const {
    return fInitDevice;
}

void ORVDeviceClass::CheckCommand(const char* operation, std::uint8_t Command,
                                  std::int32_t CommandLength,
                                  std::int32_t ExpectedResultLength) const {
    // 64 bytes are one command byte and the 63 of TCommandParams, so a larger length would make
    // the library read past the array. A bad length raises std::invalid_argument, as a mistake of
    // the calling code, and not an EDeviceError.
    if (CommandLength < 1 || CommandLength > kMaxBlock || ExpectedResultLength < 0 ||
        ExpectedResultLength > kMaxBlock) {
        throw std::invalid_argument(
            std::string(operation) + " - Command:[" + std::to_string(Command) +
            "] CommandLength = " + std::to_string(CommandLength) +
            " ExpectedResultLength = " + std::to_string(ExpectedResultLength) + " out of range");
    }
    if (!fDriverBound) {
        WriteLog(std::string(operation) + " - Command:[" + std::to_string(Command) +
                     "] no usable driver library",
                 TLogLevel::ERROR);
        throw EDeviceError("command 0x" + HexDigits(Command, 2) + " not sent: " + fDriverProblem);
    }
}

void ORVDeviceClass::SendCommandArray(std::uint8_t Command, const TCommandParams& Params,
                                      std::int32_t CommandLength, std::int32_t ExpectedResultLength,
                                      TBuff& Reply) {
    CheckCommand("SendCommandArray", Command, CommandLength, ExpectedResultLength);
    TBuff working(static_cast<std::size_t>(ExpectedResultLength), 0);
    // A command without reply still hands the library a valid buffer address.
    std::uint8_t none = 0;
    std::uint8_t* buffer = working.empty() ? &none : working.data();
    std::int32_t retSize = 0;
    bool answered = false;
    bool foundAgain = true;
    // Every miss is followed by a new discovery and a 500 ms pause, the third included, so a
    // command that fails costs at least 1.5 seconds.
    for (int attempt = 0; attempt < kAttempts && !answered; ++attempt) {
        WriteLog("SendCommandArray **Command** - Command:[" + HexDigits(Command, 2) + "]",
                 TLogLevel::DEBUG);
        retSize =
            dll_SendCommand(Command, Params.data(), CommandLength, buffer, ExpectedResultLength);
        platform::ProcessMessages();
        // Only the exact length counts as an answer: 63 of 64 bytes is a miss, and so is 255, the
        // busy value. For a command without reply, 0 is success.
        if (retSize == ExpectedResultLength) {
            answered = true;
        } else {
            WriteLog("SendCommandArray *Retry* - Command:[" + std::to_string(Command) +
                         "] ExpectedResultLength = " + std::to_string(ExpectedResultLength) +
                         " retSize = " + std::to_string(retSize),
                     TLogLevel::DEBUG);
            // A new discovery, as after a re-plug; its answer does not change IsDeviceAvilable
            // and only tells the cause of a failure.
            foundAgain = (dll_tDeviceIni(reinterpret_cast<void*>(fWindowHandle)) & 0xFF) != 0;
            dll_SetDelayTime(kDelayTime);
            platform::Sleep(kArrayRetryPauseMs);
        }
        platform::ProcessMessages();
    }
    // Copied out before the failure check, so on an exception Reply holds whatever the attempts
    // left in the buffer, possibly zeros or part of a block.
    Reply = working;
    if (!answered) {
        WriteLog("SendCommandArray - Command:[" + std::to_string(Command) +
                     "] ExpectedResultLength = " + std::to_string(ExpectedResultLength) +
                     " retSize = " + std::to_string(retSize),
                 TLogLevel::DEBUG);
        throw EDeviceError(NoAnswerCause(Command, retSize, ExpectedResultLength, foundAgain));
    }
}

// Unlike SendCommandArray it neither repeats the discovery nor processes messages or logs its
// retries; it just waits 750 ms after each miss, 2.25 seconds over three. Reply is assigned only
// on success.
void ORVDeviceClass::SendCommandString(std::uint8_t Command, const TCommandParams& Params,
                                       std::int32_t CommandLength,
                                       std::int32_t ExpectedResultLength, std::string& Reply) {
    CheckCommand("SendCommandString", Command, CommandLength, ExpectedResultLength);
    TBuff working(static_cast<std::size_t>(ExpectedResultLength), 0);
    std::uint8_t none = 0;
    std::uint8_t* buffer = working.empty() ? &none : working.data();
    bool answered = false;
    std::int32_t retSize = 0;
    for (int attempt = 0; attempt < kAttempts && !answered; ++attempt) {
        retSize =
            dll_SendCommand(Command, Params.data(), CommandLength, buffer, ExpectedResultLength);
        if (retSize == ExpectedResultLength) {
            answered = true;
        } else {
            platform::Sleep(kStringRetryPauseMs);
        }
    }
    if (!answered) {
        throw EDeviceError(TDeviceFailureText{appstrings::Text(appstrings::SMsgDeviceReadError)},
                           NoAnswerCause(Command, retSize, ExpectedResultLength));
    }
    // Every byte, zero bytes included: the serial checks look for the first NUL themselves.
    Reply.assign(working.begin(), working.end());
}

// Being noreturn, it lets the base operations with a result end without a return statement. The
// exception is also an EDeviceError, so a handler for device failures catches it too.
void ORVDeviceClass::NotImplemented(const char* operation) const {
    throw ENotImplemented(TDeviceFailureText{std::string("ORVDeviceClass.") + operation +
                                             " - not implemented for this model"});
}

std::string ORVDeviceClass::GetSerialNumber() {
    NotImplemented("GetSerialNumber");
}

std::string ORVDeviceClass::SerialNumberText() {
    const std::string serial = GetSerialNumber();
    // find gives npos when there is no zero byte, and substr then takes the whole serial; a serial
    // that starts with one becomes empty.
    return serial.substr(0, serial.find('\0'));
}
TBuff ORVDeviceClass::ReadFlagStatus() {
    NotImplemented("ReadFlagStatus");
}
void ORVDeviceClass::SetFlagStatus(std::uint8_t) {
    NotImplemented("SetFlagStatus");
}
void ORVDeviceClass::UnSetFlagStatus(std::uint8_t) {
    NotImplemented("UnSetFlagStatus");
}
void ORVDeviceClass::UnSetAllFlagStatus() {
    NotImplemented("UnSetAllFlagStatus");
}
std::string ORVDeviceClass::ReadData(std::uint8_t) {
    NotImplemented("ReadData");
}
std::string ORVDeviceClass::SetSerialNumber(const std::string&) {
    NotImplemented("SetSerialNumber");
}
