/*
 * Turns the model operations into KT410 command blocks, sent through SendCommandArray of the base
 * class, and picks the answers out of fixed reply positions. Reading a day first asks the device
 * for its current day number, because the slot holding a given day moves with it; the 24 bytes of
 * that slot then leave as Base64. The flag operations never reach the device.
 */
#include "device/kt410.h"

#include <cstdio>

#include "core/logfile.h"

namespace {

constexpr std::uint8_t kCmdGetSerialNumberKt410 = 0x10;
constexpr std::uint8_t kCmdSetSerialNumber = 0x0F;
constexpr std::uint8_t kCmdReadClockAlarmSettings = 0x05;
constexpr std::uint8_t kCmdReadData = 0x06;

constexpr std::int32_t kSerialBlockLength = 62;
constexpr std::int32_t kSerialReplyLength = 64;
constexpr std::int32_t kClockReplyLength = 7;
constexpr std::int32_t kDataReplyLength = 64;
constexpr std::size_t kRecordLength = 24;
constexpr int kTodaySlot = 7;
constexpr std::size_t kSerialDigits = 9;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::uint8_t Byte(int high, int low) {
    return static_cast<std::uint8_t>((high << 4) | low);
}

}  // namespace

// Slots 0 to 6 are a ring of the earlier days. With CurrentDay 3, DayIndex 1 gives slot 2 and
// DayIndex 3 slot 0; DayIndex 4 gives -1, which wraps to 7 - (4 - 3) = 6.
int KT410Slot(int CurrentDay, int DayIndex) {
    if (DayIndex == 0) {
        return kTodaySlot;
    }
    int slot = CurrentDay - DayIndex;
    if (slot < 0) {
        slot = kTodaySlot - (DayIndex - CurrentDay);
    }
    return slot;
}

std::string KT410Class::GetSerialNumber() {
    WriteLog("KT410Class.GetSerialNumber - In", TLogLevel::DEBUG);
    TBuff r;
    SendCommandArray(kCmdGetSerialNumberKt410, TCommandParams{}, 1, kSerialReplyLength, r);
    std::string text = HexDigits(r[4], 1) + HexDigits(r[3], 2) + HexDigits(r[2], 2) +
                       HexDigits(r[15], 1) + HexDigits(r[14], 2) + HexDigits(r[13], 1);
    // Makes a serial written by SetSerialNumber read back as written on a device that returns
    // each byte with its halves exchanged.
    if (text.size() >= 10) {
        // Serial 123456789 comes back as 0x01, 0x23, 0x45 and 0x06, 0x78, 0x90, read in that order
        // as 1234567890; the tenth character is the unused half byte. With a ninth digit of 0 the
        // last byte prints as a single 0, so there are nine characters and nothing to cut.
        text.erase(9, 1);
    }
    const std::string result = "KT410" + text;
    WriteLog("KT410Class.GetSerialNumber - Result:" + result, TLogLevel::DEBUG);
    return result;
}

std::string KT410Class::SetSerialNumber(const std::string& serial) {
    WriteLog("KT410Class.SetSerialNumber - serial:" + serial, TLogLevel::DEBUG);
    // c[1] to c[9]: the digits as the serial block wants them; nothing is sent unless all nine
    // are there.
    int c[kSerialDigits + 1] = {};
    bool valid = serial.size() >= kSerialDigits;
    for (std::size_t k = 0; valid && k < kSerialDigits; ++k) {
        c[k + 1] = HexDigit(serial[k]);
        valid = c[k + 1] >= 0;
    }
    if (!valid) {
        const std::string message = "KT410Class.SetSerialNumber - '" + serial +
                                    "' is not a serial number of nine hexadecimal digits";
        WriteLog(message, TLogLevel::ERROR);
        throw EDeviceError(TDeviceFailureText{message});
    }
    TCommandParams block{};
    block[1] = 0x10;
    // Digits go in backwards, two to a byte with the later one in the high half: 123456789 becomes
    // 0x54, 0x32, 0x10 here and 0x09, 0x87, 0x60 in the second group.
    block[2] = Byte(c[5], c[4]);
    block[3] = Byte(c[3], c[2]);
    block[4] = Byte(c[1], 0);
    block[12] = 0x10;
    block[13] = Byte(0, c[9]);
    block[14] = Byte(c[8], c[7]);
    block[15] = Byte(c[6], 0);
    block[23] = 0x10;
    block[34] = 0x10;
    TBuff none;
    // The length counts the command byte, so 63 sends the 62 block bytes; with no reply expected,
    // the command succeeds when the library returns 0.
    SendCommandArray(kCmdSetSerialNumber, block, kSerialBlockLength + 1, 0, none);
    return "KT410" + serial;
}

int KT410Class::ReadClockAlaramSettings() {
    TBuff reply;
    SendCommandArray(kCmdReadClockAlarmSettings, TCommandParams{}, 1, kClockReplyLength, reply);
    return reply[4] & 0x0F;
}

std::string KT410Class::ReadData(std::uint8_t DayIndex) {
    const int cur = ReadClockAlaramSettings();
    const int slot = KT410Slot(cur, DayIndex);
    WriteLog("CurrentPedometerDay: " + std::to_string(cur) +
                 " PedometerDay: " + std::to_string(slot) + " DayIndex:" + std::to_string(DayIndex),
             TLogLevel::DEBUG);
    if (slot < 0 || slot > kTodaySlot) {
        // No block holds such a slot; failing like a command keeps the callers' one error path.
        const std::string cause =
            "no record slot " + std::to_string(slot) + " for DayIndex " + std::to_string(DayIndex);
        WriteLog("KT410Class.ReadData - " + cause, TLogLevel::ERROR);
        throw EDeviceError(cause + " (device day number " + std::to_string(cur) + ")");
    }
    TCommandParams selector{};
    // Two records share a 64-byte block: slot 5 selects 0x20 and starts at byte 24.
    // SendCommandArray throws on a short reply, so the 24 bytes taken below are there.
    selector[0] = static_cast<std::uint8_t>(0x10 * (slot / 2));
    const std::size_t offset = kRecordLength * static_cast<std::size_t>(slot % 2);
    TRM270DataRecord block;
    SendCommandArray(kCmdReadData, selector, 2, kDataReplyLength, block.Data);
    return EncodeBase64(std::span<const std::uint8_t>(block.Data).subspan(offset, kRecordLength));
}

TBuff KT410Class::ReadFlagStatus() {
    return TBuff{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
}

// The device keeps no flags: there is nothing to write.
void KT410Class::SetFlagStatus(std::uint8_t) {}
void KT410Class::UnSetFlagStatus(std::uint8_t) {}
void KT410Class::UnSetAllFlagStatus() {}
