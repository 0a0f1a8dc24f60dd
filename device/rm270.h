#pragma once

#include "device/orv_device.h"

// The RM270: a read-only serial text, an upload flag for each of the fourteen past days, and
// 384-byte day records for today and fourteen days back.
class RM270Class : public ORVDeviceClass {
  public:
    using ORVDeviceClass::ORVDeviceClass;
    // The 15 characters of the serial text, zero bytes included.
    std::string GetSerialNumber() override;
    TBuff ReadFlagStatus() override;
    void SetFlagStatus(std::uint8_t DayIndex) override;
    void UnSetFlagStatus(std::uint8_t DayIndex) override;
    void UnSetAllFlagStatus() override;
    std::string ReadData(std::uint8_t DayIndex) override;
    // SetSerialNumber stays the base's: this model cannot store one.
};
