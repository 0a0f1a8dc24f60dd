/*
 * Turns the RM270's operations into numbered commands sent through the base class, with the day
 * index as first parameter wherever one day is meant. The serial number is the one answer checked
 * here and the one request repeated. Setting and clearing a flag share a command and differ in its
 * second parameter, while a day record is gathered from six commands and returned as Base64 text.
 */
#include "device/rm270.h"

#include <string_view>

#include "core/logfile.h"

namespace {

constexpr std::uint8_t kCmdGetSerialNumberRm270 = 0x03;
constexpr std::uint8_t kCmdReadFlagStatus = 0x0D;
constexpr std::uint8_t kCmdWriteFlag = 0x0C;
constexpr std::uint8_t kCmdFirstDataBlock = 0x04;
constexpr std::uint8_t kCmdLastDataBlock = 0x09;

constexpr std::int32_t kSerialLength = 15;
constexpr std::int32_t kFlagListLength = 14;
constexpr std::int32_t kDataBlockLength = 64;
constexpr std::uint8_t kLastFlagDay = 14;
constexpr int kSerialRuns = 3;

// A serial text counts only when "RM270" comes before its first zero byte.
bool IsRM270Serial(const std::string& text) {
    // Without a zero byte find gives npos, and substr then keeps the whole text.
    const std::string_view beforeNul = std::string_view(text).substr(0, text.find('\0'));
    return beforeNul.find("RM270") != std::string_view::npos;
}

}  // namespace

std::string RM270Class::GetSerialNumber() {
    std::string text;
    for (int run = 0; run < kSerialRuns; ++run) {
        SendCommandString(kCmdGetSerialNumberRm270, TCommandParams{}, 1, kSerialLength, text);
        if (IsRM270Serial(text)) {
            return text;
        }
    }
    const std::string cause = "no RM270 serial in " + std::to_string(kSerialRuns) + " replies";
    WriteLog("RM270Class.GetSerialNumber - " + cause, TLogLevel::ERROR);
    throw EDeviceError(TDeviceFailureText{"Error Message"}, cause);
}

TBuff RM270Class::ReadFlagStatus() {
    TBuff flags;
    SendCommandArray(kCmdReadFlagStatus, TCommandParams{}, 1, kFlagListLength, flags);
    return flags;
}

namespace {
TCommandParams FlagParams(std::uint8_t DayIndex, bool uploaded) {
    TCommandParams params{};
    params[0] = DayIndex;
    params[1] = uploaded ? 0x01 : 0x00;
    return params;
}
}  // namespace

void RM270Class::SetFlagStatus(std::uint8_t DayIndex) {
    TBuff unused;
    SendCommandArray(kCmdWriteFlag, FlagParams(DayIndex, true), 3, 1, unused);
}

void RM270Class::UnSetFlagStatus(std::uint8_t DayIndex) {
    TBuff unused;
    SendCommandArray(kCmdWriteFlag, FlagParams(DayIndex, false), 3, 1, unused);
}

void RM270Class::UnSetAllFlagStatus() {
    // Both ends count: indexes 0 to 14 make fifteen separate writes.
    for (std::uint8_t day = 0; day <= kLastFlagDay; ++day) {
        UnSetFlagStatus(day);
    }
}

std::string RM270Class::ReadData(std::uint8_t DayIndex) {
    TCommandParams params{};
    params[0] = DayIndex;
    // One slot for each command: 0x09 - 0x04 + 1 = 6, and 6 blocks of 64 bytes make 384.
    TRM270DataRecord blocks[kCmdLastDataBlock - kCmdFirstDataBlock + 1];
    for (std::uint8_t command = kCmdFirstDataBlock; command <= kCmdLastDataBlock; ++command) {
        SendCommandArray(command, params, 2, kDataBlockLength,
                         blocks[command - kCmdFirstDataBlock].Data);
    }
    TBuff record;
    // The blocks are joined in command order before encoding: 64 is not a multiple of 3, so
    // encoding each alone would put padding inside the text.
    for (const TRM270DataRecord& block : blocks) {
        record.insert(record.end(), block.Data.begin(), block.Data.end());
    }
    return EncodeBase64(record);
}
