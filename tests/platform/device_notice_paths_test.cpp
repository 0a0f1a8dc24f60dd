// The notices' pieces without an event loop: the interface paths they render, the kernel's
// uevent messages as captured off the socket, and a fake sysfs tree of USB and uhid devices.

#include "platform/device_notice_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace platform {
// GoogleTest finds this by the argument's namespace, so it has to stay in platform. It also needs
// external linkage, because device_notices_test.cpp declares it and relies on this definition.
void PrintTo(const DeviceNotice& notice, std::ostream* out) {
    *out << std::hex << "0x" << notice.EventCode << " " << notice.InterfacePath;
}
}  // namespace platform

namespace {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;
using platform::DeviceNotice;
using platform::HidInterfacePath;
using platform::HidrawNodeFacts;
using platform::ParseKernelUEvent;

// The ending shared by all rendered paths in these tests. The expected values append it to the
// part that differs.
const std::string kClass = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The numbers come out in upper-case hex, four digits for the IDs and two for the interface: 0x1a
// gives MI_1A. Without an interface number the whole &MI_ part is missing. A '#' separates the
// parts of a path, so one inside the instance becomes '_', and a#b#c gives a_b_c.
TEST(HidInterfacePath, UpperCaseIDsAnOptionalInterfaceAndOneInstancePart) {
    EXPECT_EQ(HidInterfacePath(0x0FDE, 0x010D, 0, "pod"),
              R"(\\?\hid#VID_0FDE&PID_010D&MI_00#pod)" + kClass);
    EXPECT_EQ(HidInterfacePath(0x0fde, 0x0106, 0x1a, "a#b#c"),
              R"(\\?\hid#VID_0FDE&PID_0106&MI_1A#a_b_c)" + kClass);
    EXPECT_EQ(HidInterfacePath(0x046D, 0xC52B, std::nullopt, "0003:046D:C52B.0004"),
              R"(\\?\hid#VID_046D&PID_C52B#0003:046D:C52B.0004)" + kClass);

    // The HID_ID text has three fields: bus, vendor and product. The bus does not reach the path,
    // and the eight-digit IDs must fit into 16 bits: 00000FDE gives 0FDE, while 00010FDE gives
    // nothing at all instead of a cut-off number.
    struct Case {
        const char* hidID;
        std::string path;  // "" when nothing is rendered
    } cases[] = {
        {"0003:00000FDE:0000010D", R"(\\?\hid#VID_0FDE&PID_010D&MI_01#inst)" + kClass},
        {"0018:0000046d:0000b342", R"(\\?\hid#VID_046D&PID_B342&MI_01#inst)" + kClass},
        {"0003:00010FDE:0000010D", ""},  // wider than 16 bits
        {"0003:0FDE", ""},
        {"0003:XYZ:0000010D", ""},
        {"0003::0000010D", ""},
        {"", ""},
    };
    // The interface number 1 and the instance are the same for each row, so the rendered paths
    // differ only by what was read from the HID_ID text.
    for (const Case& c : cases)
        EXPECT_EQ(HidInterfacePath(HidrawNodeFacts{c.hidID, 1, "inst"}), c.path) << c.hidID;
}

// As recvmsg gives them: the header, then NUL-ended KEY=VALUE texts.
TEST(KernelUEvent, HeaderAndPropertiesOfACapturedMessage) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of the literal. A plain C string would end at the first
    // NUL, and only the header would reach the parser.
    const auto event = ParseKernelUEvent(
        ("remove@/devices/virtual/misc/uhid/0003:0FDE:0106.0003/hidraw/hidraw2\0"
         "ACTION=remove\0DEVPATH=/devices/virtual/misc/uhid/0003:0FDE:0106.0003/hidraw/hidraw2\0"
         "SUBSYSTEM=hidraw\0MAJOR=242\0MINOR=2\0DEVNAME=hidraw2\0SEQNUM=1711\0"sv));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Action, "remove");
    EXPECT_EQ(event->DevPath, "/devices/virtual/misc/uhid/0003:0FDE:0106.0003/hidraw/hidraw2");
    // Seven counts the KEY=VALUE fields from ACTION to SEQNUM. The header before the first NUL is
    // not one of them.
    EXPECT_EQ(event->Properties.size(), 7u);
    EXPECT_EQ(event->Properties.at("SUBSYSTEM"), "hidraw");
    EXPECT_EQ(event->Properties.at("SEQNUM"), "1711");

    // A last field without its NUL, a field without "=", a value holding "=".
    const auto odd = ParseKernelUEvent(("add@/devices/x\0junk\0=lost\0K=a=b\0LAST=1"sv));
    ASSERT_TRUE(odd);
    // Of the four fields only K and LAST remain: junk has no '=' and =lost has an empty key. K=a=b
    // is split at its first '=', so the value keeps the second.
    EXPECT_EQ(odd->Properties.size(), 2u);
    EXPECT_EQ(odd->Properties.at("K"), "a=b");
    EXPECT_EQ(odd->Properties.at("LAST"), "1");

    // Each text breaks the header in another way: no '@' before the binary bytes, no path after
    // it, no action before it, no '@' at all, and no bytes. Good properties behind a bad header do
    // not rescue the message.
    for (std::string_view junk : {"libudev\0\xfe\xed\xca\xfe"sv, "add@\0SUBSYSTEM=hidraw\0"sv,
                                  "@/devices/x\0"sv, "add/devices/x\0"sv, ""sv}) {
        EXPECT_FALSE(ParseKernelUEvent(junk)) << junk;
    }
}

// A sysfs tree in a temporary folder: an RM270 on USB (two interfaces), a KT410 made by uhid
// (no USB interface above it), and two nodes that are no HID device of ours to render.
class FakeSysfs : public testing::Test {
  protected:
    static constexpr const char* kUsb = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    static constexpr const char* kUhid = "/devices/virtual/misc/uhid";

    // Builds the tree before each test. The USB loop makes hidraw0 and hidraw1; for i = 1 the
    // interface folder is 1-2:1.1, its number file holds 01 and the HID device ends in .0002.
    FakeSysfs() {
        File(std::string(kUsb) + "/uevent", "DEVTYPE=usb_device\nPRODUCT=fde/10d/100\n");
        for (int i = 0; i < 2; ++i) {
            const std::string interface = std::string(kUsb) + "/1-2:1." + std::to_string(i);
            File(interface + "/bInterfaceNumber", "0" + std::to_string(i) + "\n");
            File(interface + "/uevent", "DEVTYPE=usb_interface\nINTERFACE=3/0/0\n");
            Node(
                interface + "/0003:0FDE:010D.000" + std::to_string(i + 1), i,
                "HID_ID=0003:00000FDE:0000010D\nHID_NAME=RM270\nHID_PHYS=usb-0000:00:14.0-2/input" +
                    std::to_string(i) + "\n");
        }
        // The uevent file above the uhid devices has no HID_ID, so it cannot supply the facts of a
        // node below it.
        File(std::string(kUhid) + "/uevent", "MAJOR=10\nMINOR=239\nDEVNAME=uhid\n");
        Node(std::string(kUhid) + "/0003:0FDE:0106.0003", 2,
             "DRIVER=hid-generic\nHID_ID=0003:00000FDE:00000106\nHID_PHYS=uhid-77/data\n");
        // The two nodes without a path fail differently: this one has a HID_ID that does not
        // parse, the next one has none.
        Node(std::string(kUhid) + "/0003:XYZ.0004", 3, "HID_ID=0003:XYZ\n");
        Node("/devices/virtual/misc/loner", 4, "MAJOR=10\n");
    }

    // Takes a path as the kernel writes it, with a leading slash. The slash is cut off because
    // joining an absolute path would replace Root() instead of extending it.
    void File(const std::string& devPath, const std::string& text) {
        const std::filesystem::path path = Root() / devPath.substr(1);
        std::filesystem::create_directories(path.parent_path());
        testing_support::WriteFile(path.string(), text);
    }

    // A HID device folder with its uevent, a hidraw node below it, and the class link.
    void Node(const std::string& hidDevice, int number, const std::string& uevent) {
        File(hidDevice + "/uevent", uevent);
        const std::string name = "hidraw" + std::to_string(number);
        File(hidDevice + "/hidraw/" + name + "/uevent",
             "MAJOR=242\nMINOR=" + std::to_string(number) + "\nDEVNAME=" + name + "\n");
        std::filesystem::create_directories(Root() / "class/hidraw");
        // The link is relative, so it holds wherever the temporary folder lies: two steps up from
        // class/hidraw is Root(), and hidDevice brings its own leading slash.
        std::filesystem::create_symlink("../.." + hidDevice + "/hidraw/" + name,
                                        Root() / "class/hidraw" / name);
    }

    // One level below the temporary folder, which leaves room beside it for a path that does not
    // exist.
    std::filesystem::path Root() const { return folder_.Path() / "sys"; }

    // Must spell the same path the constructor builds for interface i, including the instance
    // number that is one higher than i.
    static std::string UsbNode(int i) {
        return std::string(kUsb) + "/1-2:1." + std::to_string(i) + "/0003:0FDE:010D.000" +
               std::to_string(i + 1) + "/hidraw/hidraw" + std::to_string(i);
    }
    static std::string UhidNode() {
        return std::string(kUhid) + "/0003:0FDE:0106.0003/hidraw/hidraw2";
    }

    // Builds a message in the kernel's layout. The NUL added before each field ends the text in
    // front of it, the header first, and the last one closes SEQNUM.
    static std::string Event(const std::string& action, const std::string& devPath,
                             const std::string& subsystem = "hidraw") {
        std::string bytes = action + "@" + devPath;
        for (const std::string& field : {"ACTION=" + action, "DEVPATH=" + devPath,
                                         "SUBSYSTEM=" + subsystem, std::string("SEQNUM=42")}) {
            bytes += '\0';
            bytes += field;
        }
        return bytes + '\0';
    }

    testing_support::TempFolder folder_;
};

// The facts lie in folders above the node: HID_ID in the HID device's uevent, and the interface
// number, where there is one, in the USB interface folder over it.
TEST_F(FakeSysfs, NodesTakeTheirParentsIDsAndTheUsbInterfaceNumber) {
    const auto usb = platform::HidrawNodeFactsFromSysfs(Root(), UsbNode(1));
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->HidID, "0003:00000FDE:0000010D");
    EXPECT_EQ(usb->InterfaceNumber, 1);
    EXPECT_EQ(usb->Instance, "0003:0FDE:010D.0002");
    EXPECT_EQ(HidInterfacePath(*usb),
              R"(\\?\hid#VID_0FDE&PID_010D&MI_01#0003:0FDE:010D.0002)" + kClass);

    const auto uhid = platform::HidrawNodeFactsFromSysfs(Root(), UhidNode());
    ASSERT_TRUE(uhid);
    // No folder above a uhid node has a bInterfaceNumber file. That has to stay distinct from
    // interface 0, which would render as MI_00.
    EXPECT_EQ(uhid->InterfaceNumber, std::nullopt);
    EXPECT_EQ(HidInterfacePath(*uhid), R"(\\?\hid#VID_0FDE&PID_0106#0003:0FDE:0106.0003)" + kClass);

    EXPECT_FALSE(
        platform::HidrawNodeFactsFromSysfs(Root(), "/devices/virtual/misc/loner/hidraw/hidraw4"));
    EXPECT_FALSE(platform::HidrawNodeFactsFromSysfs(Root(), "/devices/gone/hidraw/hidraw7"));

    // The list is in order of the device paths, not of the hidraw numbers: loner with hidraw4
    // comes before the uhid nodes 2 and 3. Nodes that give no path are listed too, so callers must
    // expect them.
    EXPECT_EQ(platform::PresentHidrawNodes(Root()),
              (std::vector<std::string>{UsbNode(0), UsbNode(1),
                                        "/devices/virtual/misc/loner/hidraw/hidraw4", UhidNode(),
                                        std::string(kUhid) + "/0003:XYZ.0004/hidraw/hidraw3"}));
    EXPECT_TRUE(platform::PresentHidrawNodes(folder_.Path() / "nothing").empty());
}

TEST_F(FakeSysfs, RemovalsGiveThePathTheArrivalGaveAfterSysfsHasGone) {
    // Lives across all calls below, because a removal can only be answered with what an earlier
    // arrival stored here.
    platform::HidrawNodePaths known;
    // Runs a message through the same two steps each time, parsing and then judging. A message
    // that does not parse is a mistake in the test and fails it, so it is not confused with an
    // event that gives no notice.
    auto notice = [&](const std::string& bytes) {
        auto event = ParseKernelUEvent(bytes);
        EXPECT_TRUE(event) << bytes;
        return event ? platform::HidrawNoticeFor(*event, Root(), known) : std::nullopt;
    };
    const std::string data = R"(\\?\hid#VID_0FDE&PID_010D&MI_00#0003:0FDE:010D.0001)" + kClass;
    const std::string kt410 = R"(\\?\hid#VID_0FDE&PID_0106#0003:0FDE:0106.0003)" + kClass;

    EXPECT_EQ(notice(Event("add", UsbNode(0))), (DeviceNotice{DBT_DEVICEARRIVAL, data}));
    // Other actions, other subsystems, nodes with nothing to render: no notice.
    EXPECT_EQ(notice(Event("change", UsbNode(0))), std::nullopt);
    EXPECT_EQ(notice(Event("add", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb")),
              std::nullopt);
    EXPECT_EQ(notice(Event("add", "/devices/virtual/misc/loner/hidraw/hidraw4")), std::nullopt);
    EXPECT_EQ(notice(Event("add", std::string(kUhid) + "/0003:XYZ.0004/hidraw/hidraw3")),
              std::nullopt);

    // From here on nothing can be read from the device folders, so the path in the next notice has
    // to come from known.
    std::filesystem::remove_all(Root() / "devices");
    EXPECT_EQ(notice(Event("remove", UsbNode(0))), (DeviceNotice{DBT_DEVICEREMOVECOMPLETE, data}));
    // Once: a second removal, or one of a node never seen, has nothing to say.
    EXPECT_EQ(notice(Event("remove", UsbNode(0))), std::nullopt);
    EXPECT_EQ(notice(Event("remove", UhidNode())), std::nullopt);
    // This node did have an add event, but it gave no path. Its removal must stay silent as well,
    // or the listener would hear of a device leaving that never arrived.
    EXPECT_EQ(notice(Event("remove", "/devices/virtual/misc/loner/hidraw/hidraw4")), std::nullopt);
}

TEST_F(FakeSysfs, NodesPresentAtTheStartAreRememberedForTheirRemoval) {
    platform::HidrawNodePaths known;
    // Has to run while the tree still stands, since it renders and stores the paths of all nodes
    // present.
    known.RememberPresent(Root());
    std::filesystem::remove_all(Root() / "devices");
    EXPECT_EQ(known.Forget(UhidNode()),
              R"(\\?\hid#VID_0FDE&PID_0106#0003:0FDE:0106.0003)" + kClass);
    EXPECT_EQ(known.Forget(UsbNode(1)),
              R"(\\?\hid#VID_0FDE&PID_010D&MI_01#0003:0FDE:010D.0002)" + kClass);
    // An empty string means no path is stored: loner never had one, and the uhid node lost its own
    // with the first Forget.
    EXPECT_EQ(known.Forget("/devices/virtual/misc/loner/hidraw/hidraw4"), "");
    EXPECT_EQ(known.Forget(UhidNode()), "");
}

}  // namespace
