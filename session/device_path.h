#pragma once

// What the device-change handler takes from a device interface path: the vendor and product
// texts, cut at fixed places as the window always has, and whether they name one of our models.

#include <string>
#include <string_view>

#include "core/models.h"

namespace workflow {

struct TDeviceIDTexts {
    std::string VID;  // "0FDE" from VID_0FDE&PID_010D, in the letter case of the path
    std::string PID;  // the last three digits of the product ID: "10D"
    friend bool operator==(const TDeviceIDTexts&, const TDeviceIDTexts&) = default;
};

// The second "#"-separated part of the path (within its first 1026 characters after the first
// "#"), cut before its first "&": the vendor text from its 5th character, the product text from
// its 15th. Characters are counted as Windows counts them, in UTF-16 units; a cut that starts
// past the end or would be empty gives "".
TDeviceIDTexts CutDeviceIDTexts(std::string_view InterfacePath);

// The model the two texts name when both read as hexadecimal numbers; nullptr for a foreign
// device (another pair, an empty text, a text that is no number).
const TModelInfo* OwnDeviceModel(std::string_view sVID, std::string_view sPID);

}  // namespace workflow
