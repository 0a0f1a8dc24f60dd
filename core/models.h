#pragma once

// The pedometer models the system supports: how the configuration numbers them, how the service
// names them, how the USB bus reports them, and the facts of each that callers decide on.
// Header-only and free of the project's other headers, so that the simulator, which is built
// without the application, reads the same table.

#include <cstdint>
#include <string_view>

struct TModelInfo {
    std::uint8_t Number;  // "DeviceType" in the configuration, the argument of SetupDevice
    const char* Name;     // sent to the service as device_model_name
    std::uint16_t VendorID;
    std::uint16_t ProductID;
    bool KeepsUploadFlags;    // the device stores an upload flag for each of the 14 past days
    std::uint8_t DayRecords;  // today's record and those of the days before it
};

// Both models report this vendor ID.
inline constexpr std::uint16_t kPedometerVendorID = 0x0FDE;

inline constexpr TModelInfo kModels[] = {
    {1, "RM270", kPedometerVendorID, 0x010D, true, 15},
    {2, "KT410", kPedometerVendorID, 0x0106, false, 8},
};

// For code written for one model.
inline constexpr const TModelInfo& kRM270 = kModels[0];
inline constexpr const TModelInfo& kKT410 = kModels[1];

// Each lookup gives nullptr when no model matches. The number is taken as an int so that a
// configured 258 is no model rather than model 2.
constexpr const TModelInfo* ModelByNumber(int Number) {
    for (const TModelInfo& model : kModels) {
        if (model.Number == Number)
            return &model;
    }
    return nullptr;
}

// Exact spelling: the service compares the names as they are.
constexpr const TModelInfo* ModelByName(std::string_view Name) {
    for (const TModelInfo& model : kModels) {
        if (Name == model.Name)
            return &model;
    }
    return nullptr;
}

constexpr const TModelInfo* ModelByIDs(std::uint16_t VendorID, std::uint16_t ProductID) {
    for (const TModelInfo& model : kModels) {
        if (model.VendorID == VendorID && model.ProductID == ProductID)
            return &model;
    }
    return nullptr;
}
