// The vendor and product texts cut from device interface paths, and which of them name our
// models.

#include "session/device_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/device_notice_paths.h"

namespace workflow {
void PrintTo(const TDeviceIDTexts& texts, std::ostream* out) {
    *out << '"' << texts.VID << "\" / \"" << texts.PID << '"';
}
}  // namespace workflow

namespace {

using workflow::CutDeviceIDTexts;
using workflow::OwnDeviceModel;
using workflow::TDeviceIDTexts;

constexpr const char* kHidClass = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(DevicePath, CutsVendorAndProductTextsAtFixedPlaces) {
    std::string accents;
    for (int i = 0; i < 1007; ++i)
        accents += "\xc3\xa9";  // é: two bytes, one character
    struct Case {
        std::string path;
        TDeviceIDTexts texts;
    } cases[] = {
        {std::string(R"(\\?\hid#VID_0FDE&PID_010D&MI_00#7&1a2b3c&0&0000)") + kHidClass,
         {"0FDE", "10D"}},
        {std::string(R"(\\?\HID#VID_0FDE&PID_0106&COL01#8&2f&0&0000)") + kHidClass,
         {"0FDE", "106"}},
        {std::string(R"(\\?\hid#VID_0FDE&PID_010D#inst)") + kHidClass, {"0FDE", "10D"}},
        {std::string(R"(\\?\hid#vid_0fde&pid_010d&mi_01#inst)") + kHidClass, {"0fde", "10d"}},
        {std::string(R"(\\?\hid#VID_046D&PID_C52B&MI_02#inst)") + kHidClass, {"046D", "52B"}},
        // No "#" at all, or none after the segment: nothing to cut.
        {"VID_0FDE&PID_010D", {"", ""}},
        {R"(\\?\hid#VID_0FDE&PID_010D)", {"", ""}},
        // No "&", or one too early: the lengths are not positive.
        {R"(\\?\hid#VID_0FDE#inst#x)", {"", ""}},
        {R"(\\?\hid#AB&CD#inst#x)", {"", ""}},
        // The product cut runs past the end of a short segment, or starts beyond it.
        {R"(\\?\hid#VID_0FDE&PID_01#inst#x)", {"0FDE", "1"}},
        {R"(\\?\hid#VID_0FDE&PID#inst#x)", {"0FDE", ""}},
        // A longer vendor part moves the product cut with it.
        {R"(\\?\hid#VID_0FDEX&PID_010D#inst#x)", {"0FDEX", "010D"}},
        // Another path form: the cut lands in the middle of a class identifier.
        {std::string(R"(\\?\HID#{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b342#9&)"
                     R"(1&0&0000)") +
             kHidClass,
         {"01124-0000-1000-8000-00805f9b34fb}_VID", "-1000-8000-00805f9b34fb}_VID&0002046d"}},
        {"", {"", ""}},
        {"####", {"", ""}},
        // The segment is the first 1026 characters after the first "#": its closing "#" must be
        // among them.
        {"x#VID_0FDE&PID_010D&" + std::string(1025 - 18, 'e') + "#inst", {"0FDE", "10D"}},
        {"x#VID_0FDE&PID_010D&" + std::string(1026 - 18, 'e') + "#inst", {"", ""}},
        // Counted in characters, not bytes.
        {"x#VID_0FDE&PID_010D&" + accents + "#inst", {"0FDE", "10D"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutDeviceIDTexts(c.path), c.texts)
            << c.path.substr(0, 80) << " (" << c.path.size() << " bytes)";
    }
}

TEST(DevicePath, OwnDevicesAreTheModelTablesIDsReadAsHexadecimal) {
    struct Case {
        const char* vid;
        const char* pid;
        const TModelInfo* model;
    } cases[] = {
        {"0FDE", "10D", &kRM270},
        {"0FDE", "106", &kKT410},
        {"0fde", "10d", &kRM270},
        {"0FDE", "010D", &kRM270},
        {"00000FDE", "0106", &kKT410},
        {"0FDE", "10E", nullptr},
        {"046D", "52B", nullptr},
        {"", "10D", nullptr},
        {"0FDE", "", nullptr},
        {"0FDG", "10D", nullptr},
        {"0FDE", "10D ", nullptr},
        {"-FDE", "10D", nullptr},
        {"$FDE", "10D", nullptr},
        {"0x0FDE", "10D", nullptr},
        // Past 16 bits is another number, past 32 bits none at all.
        {"10FDE", "10D", nullptr},
        {"1000000000FDE", "10D", nullptr},
        {"01124-0000-1000-8000-00805f9b34fb}_VID", "-1000-8000-00805f9b34fb}_VID", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OwnDeviceModel(c.vid, c.pid), c.model) << c.vid << " / " << c.pid;
    }
}

// The paths the device notices render are read back as our devices, whichever interface.
TEST(DevicePath, EveryModelsRenderedPathIsItsOwnDevice) {
    for (const TModelInfo& model : kModels) {
        for (std::optional<int> interfaceNumber :
             {std::optional<int>(0), std::optional<int>(1), std::optional<int>()}) {
            const std::string path = platform::HidInterfacePath(model.VendorID, model.ProductID,
                                                                interfaceNumber, "0003:0FDE:010D.0001");
            const auto texts = CutDeviceIDTexts(path);
            EXPECT_EQ(OwnDeviceModel(texts.VID, texts.PID), &model) << path;
        }
    }
}

}  // namespace
