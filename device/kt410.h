#pragma once

#include "device/orv_device.h"

// The KT410: eight day records in four blocks, a serial number the application writes, and no
// upload flags.
class KT410Class : public ORVDeviceClass {
  public:
    using ORVDeviceClass::ORVDeviceClass;
    std::string GetSerialNumber() override;
    // Always days 1 to 7 not uploaded and 8 to 14 uploaded: the device keeps no flags, and this
    // makes the upload read the eight days it has.
    TBuff ReadFlagStatus() override;
    void SetFlagStatus(std::uint8_t DayIndex) override;
    void UnSetFlagStatus(std::uint8_t DayIndex) override;
    void UnSetAllFlagStatus() override;
    std::string ReadData(std::uint8_t DayIndex) override;
    // Needs at least nine hexadecimal digits; only the first nine are stored.
    std::string SetSerialNumber(const std::string& serial) override;

    // The device's current day number, 0 to 15.
    int ReadClockAlaramSettings();
};

// The record slot (0 to 7, 7 = today) that holds the day `DayIndex` days back when the device's
// current day number is `CurrentDay`; may lie outside 0 to 7 for day numbers the device does
// not use.
int KT410Slot(int CurrentDay, int DayIndex);
