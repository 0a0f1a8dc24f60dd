// Runs inside the qemu guest against uhid-made pedometers, through hidraw and the real
// librmdll.so: nothing here knows more than rmdll.h (and, for the kernel's device notices, their
// Qt-free pieces). The init script starts an RM270 and a KT410 with the serials, flags and day
// number below before this program runs, and stops them before the "alone" run, which brings
// its own devices.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/models.h"
#include "platform/device_notice_paths.h"
#include "rmdll/rmdll.h"
#include "tests/hidraw-vm/vm_guest_checks.h"
#include "tests/support/child_process.h"

namespace {

using vm_guest::Pedometer;
using vm_guest::StartPedometer;
using vm_guest::WaitForLine;

// What init gave the two devices.
constexpr char kRm270Serial[] = "RM270VM0001";
constexpr char kRm270Flags[] = "10100000000001";  // day 1 first
constexpr int kKt410DayNumber = 5;
// The KT410 serial 123456789 as the device reads it back: the nibble pairs of positions 2 to 4
// and 13 to 15, halves exchanged.
constexpr uint8_t kKt410SerialLow[] = {0x45, 0x23, 0x01};
constexpr uint8_t kKt410SerialHigh[] = {0x90, 0x78, 0x06};

void Rm270() {
    std::printf("== RM270\n");
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    CHECK(tDeviceIni(nullptr) == 1);

    uint8_t reply[80];
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x0D, nullptr, 1, reply, 14) == 14);
    bool flagsMatch = true;
    for (int day = 0; day < 14; ++day)
        flagsMatch &= (reply[day] != 0) == (kRm270Flags[day] == '1');
    CHECK(flagsMatch);
    CHECK(reply[14] == 0xEE);  // exactly the bytes asked for

    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x03, nullptr, 1, reply, 15) == 15);
    uint8_t serial[15] = {};
    std::memcpy(serial, kRm270Serial, sizeof kRm270Serial - 1);
    CHECK(std::memcmp(reply, serial, sizeof serial) == 0);
    CHECK(reply[15] == 0xEE);

    // A shorter read than the device's reply delivers exactly that many bytes.
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x0D, nullptr, 1, reply, 3) == 3);
    CHECK(reply[0] != 0 && reply[1] == 0 && reply[2] != 0 && reply[3] == 0xEE);

    // A full 64-byte reply, one feature report's worth.
    const uint8_t day[] = {0};
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x04, day, 2, reply, 64) == 64);
    CHECK(reply[64] == 0xEE);

    // Command with parameters, then the change read back: day index 2 is day 2.
    const uint8_t setFlag[] = {2, 1};
    CHECK(SendCommand(0x0C, setFlag, 3, reply, 1) == 1);
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x0D, nullptr, 1, reply, 14) == 14);
    CHECK(reply[1] != 0);
    const uint8_t clearFlag[] = {2, 0};
    CHECK(SendCommand(0x0C, clearFlag, 3, reply, 1) == 1);

    CloseDevice();
}

void Kt410() {
    std::printf("== KT410\n");
    USB_SetPVID(kKT410.ProductID, kKT410.VendorID);
    CHECK(tDeviceIni(nullptr) == 1);

    uint8_t reply[80];
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x10, nullptr, 1, reply, 64) == 64);
    CHECK(std::memcmp(reply + 2, kKt410SerialLow, 3) == 0);
    CHECK(std::memcmp(reply + 13, kKt410SerialHigh, 3) == 0);

    CHECK(SendCommand(0x05, nullptr, 1, reply, 7) == 7);
    CHECK((reply[4] & 0x0F) == kKt410DayNumber);

    // 62 parameter bytes: a 63-byte block cut into eight output reports, no reply.
    uint8_t block[62];
    for (int i = 0; i < 62; ++i)
        block[i] = static_cast<uint8_t>(0x11 * (i % 15) + 1);
    CHECK(SendCommand(0x0F, block, 63, nullptr, 0) == 0);
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x10, nullptr, 1, reply, 64) == 64);
    bool readBack = true;
    for (int i = 0; i < 62; ++i) {
        readBack &= reply[i] == static_cast<uint8_t>(block[i] << 4 | block[i] >> 4);
    }
    CHECK(readBack);

    CloseDevice();
}

// Another podsim uhid; what it prints is read while it runs, so that its later lines can be
// waited for (and a write of them cannot die of SIGPIPE).
void TwoOfTheSameModel(const char* pedometer) {
    std::printf("== two RM270\n");
    Pedometer second = StartPedometer(pedometer, {"second", "--model", "RM270"});
    CHECK(second != nullptr);
    if (!second)
        return;
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    CHECK(tDeviceIni(nullptr) == 0);  // four matching interfaces: discovery refuses
    CloseDevice();
    CHECK(second->Stop().exitCode == 0);  // SIGTERM ends it cleanly
    // Its devices are gone with it: the first RM270 is found again.
    CHECK(tDeviceIni(nullptr) == 1);
    uint8_t reply[14];
    CHECK(SendCommand(0x0D, nullptr, 1, reply, 14) == 14);
    CloseDevice();
}

// Alone on the bus: a KT410 that leaves it right after the next output report, which is the
// header of the next command. The exchange fails, and the library finds nothing afterwards.
void UnplugDuringExchange(const char* pedometer) {
    std::printf("== unplug between header and command\n");
    Pedometer leaving =
        StartPedometer(pedometer, {"leaving", "--model", "KT410", "vanish_after_reports=1"});
    CHECK(leaving != nullptr);
    if (!leaving)
        return;
    USB_SetPVID(kKT410.ProductID, kKT410.VendorID);
    CHECK(tDeviceIni(nullptr) == 1);
    uint8_t reply[64];
    CHECK(SendCommand(0x10, nullptr, 1, reply, 64) == -1);
    CHECK(WaitForLine(*leaving, "unplugged"));
    CloseDevice();
    CHECK(tDeviceIni(nullptr) == 0);
    CloseDevice();
    CHECK(leaving->Stop().exitCode == 0);
}

std::vector<std::string> HidrawNodes() {
    std::error_code error;
    std::vector<std::string> nodes;
    for (std::filesystem::directory_iterator it("/sys/class/hidraw", error), end;
         !error && it != end; it.increment(error))
        nodes.push_back(it->path().filename().string());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

std::size_t HidrawNodeCount() {
    return HidrawNodes().size();
}

// The nodes in `now` that are not in `before`.
std::vector<std::string> NewNodes(const std::vector<std::string>& before,
                                  const std::vector<std::string>& now) {
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
}

// The RM270's serial as SendCommand reads it, or "" when the command failed.
std::string Rm270Serial() {
    uint8_t reply[15] = {};
    if (SendCommand(0x03, nullptr, 1, reply, 15) != 15)
        return "";
    return std::string(reinterpret_cast<const char*>(reply),
                       strnlen(reinterpret_cast<const char*>(reply), sizeof reply));
}

// The library keeps what it listed only once the device directory has been still for a moment
// (100 ms); waiting well past that lets the commands after it run on what the one before
// learned.
Pedometer PlugAndSettle(const char* pedometer, const std::vector<std::string>& arguments) {
    Pedometer started = StartPedometer(pedometer, arguments);
    CHECK(started != nullptr);
    if (started)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    return started;
}

// Alone on the bus, with no discovery between the commands: each SendCommand must see at once
// that the device it found before has left, that another model now sits on the same nodes, that
// the model came back on other nodes, and that one device with both collections on one node
// took the place of two nodes.
void DevicesChangingBetweenCommands(const char* pedometer) {
    std::printf("== devices changing between commands\n");
    const std::vector<std::string> before = HidrawNodes();
    Pedometer first =
        PlugAndSettle(pedometer, {"first", "--model", "RM270", "--serial", "RM270VM0003"});
    if (!first)
        return;
    const std::vector<std::string> firstNodes = NewNodes(before, HidrawNodes());
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    CHECK(Rm270Serial() == "RM270VM0003");
    CHECK(Rm270Serial() == "RM270VM0003");  // found again from what the first command learned
    CHECK(first->Stop().exitCode == 0);

    // Left between two commands.
    uint8_t reply[64];
    CHECK(SendCommand(0x03, nullptr, 1, reply, 15) == -1);

    // Another model on the very nodes: the RM270's IDs find nothing, the KT410's answer.
    Pedometer other = PlugAndSettle(pedometer, {"other", "--model", "KT410"});
    if (!other)
        return;
    CHECK(NewNodes(before, HidrawNodes()) == firstNodes);
    CHECK(SendCommand(0x03, nullptr, 1, reply, 15) == -1);
    USB_SetPVID(kKT410.ProductID, kKT410.VendorID);
    CHECK(SendCommand(0x10, nullptr, 1, reply, 64) == 64);

    // The RM270 back, on other nodes: the KT410 holds the first ones.
    Pedometer second =
        PlugAndSettle(pedometer, {"second", "--model", "RM270", "--serial", "RM270VM0004"});
    if (!second)
        return;
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    CHECK(Rm270Serial() == "RM270VM0004");
    CHECK(other->Stop().exitCode == 0);
    CHECK(second->Stop().exitCode == 0);

    // Both collections on one node, the first of the nodes two collections had before.
    Pedometer shared = PlugAndSettle(
        pedometer, {"shared", "--model", "RM270", "--one-node", "--serial", "RM270VM0005"});
    if (!shared)
        return;
    const std::vector<std::string> sharedNodes = NewNodes(before, HidrawNodes());
    CHECK(sharedNodes.size() == 1 && !firstNodes.empty() && sharedNodes[0] == firstNodes[0]);
    CHECK(Rm270Serial() == "RM270VM0005");
    CHECK(shared->Stop().exitCode == 0);
    CHECK(Rm270Serial().empty());
}

// Alone on the bus: an RM270 whose two collections sit behind one USB interface, so the kernel
// makes one hidraw node for both. The library still sees two interfaces, and its reports reach
// the right collection only with each collection's report ID.
void BothCollectionsOnOneNode(const char* pedometer) {
    std::printf("== both collections on one node\n");
    const std::size_t nodesBefore = HidrawNodeCount();
    Pedometer shared = StartPedometer(
        pedometer, {"shared", "--model", "RM270", "--one-node", "--serial", "RM270VM0002"});
    CHECK(shared != nullptr);
    if (!shared)
        return;
    CHECK(HidrawNodeCount() == nodesBefore + 1);
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    CHECK(tDeviceIni(nullptr) == 1);

    uint8_t reply[80];
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x03, nullptr, 1, reply, 15) == 15);
    uint8_t serial[15] = {};
    std::memcpy(serial, "RM270VM0002", 11);
    CHECK(std::memcmp(reply, serial, sizeof serial) == 0);
    CHECK(reply[15] == 0xEE);

    // Day index 3 is day 3, the third flag.
    const uint8_t setFlag[] = {3, 1};
    CHECK(SendCommand(0x0C, setFlag, 3, reply, 1) == 1);
    std::memset(reply, 0xEE, sizeof reply);
    CHECK(SendCommand(0x0D, nullptr, 1, reply, 14) == 14);
    CHECK(reply[2] != 0 && reply[14] == 0xEE);
    CloseDevice();

    const testing_support::ChildResult ended = shared->Stop();
    CHECK(ended.exitCode == 0);
    // Every report named a collection of the device and was taken.
    CHECK(ended.err.empty());
    if (!ended.err.empty())
        std::printf("podsim said: %s\n", ended.err.c_str());
}

// The notices of `count` hidraw nodes arriving or leaving, as the kernel source of the window's
// device notices reads them; fewer when 20 s pass first.
std::vector<platform::DeviceNotice> KernelNoticesFor(platform::KernelUEventSocket& socket,
                                                     platform::HidrawNodePaths& known,
                                                     std::size_t count) {
    std::vector<platform::DeviceNotice> notices;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (notices.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{socket.Descriptor(), POLLIN, 0};
        if (poll(&ready, 1, 200) < 0)
            break;
        platform::KernelUEvent event;
        std::string error;
        for (;;) {
            const auto outcome = socket.Receive(event, error);
            if (outcome == platform::KernelUEventSocket::Outcome::Event) {
                if (auto notice = platform::HidrawNoticeFor(event, "/sys", known))
                    notices.push_back(*notice);
            } else if (outcome == platform::KernelUEventSocket::Outcome::Failed) {
                std::printf("kernel notices: %s\n", error.c_str());
                return notices;
            } else if (outcome == platform::KernelUEventSocket::Outcome::Empty) {
                break;
            }
        }
    }
    return notices;
}

// A KT410 made and taken away by uhid: the kernel's uevents give one arrival per HID device,
// rendered from sysfs, and the removals give the same paths once sysfs has gone.
void KernelNotices(const char* pedometer) {
    std::printf("== kernel device notices\n");
    std::string error;
    auto socket = platform::KernelUEventSocket::Open(error);
    CHECK(socket != nullptr);
    if (!socket) {
        std::printf("%s\n", error.c_str());
        return;
    }
    platform::HidrawNodePaths known;
    known.RememberPresent("/sys");
    Pedometer noticed = StartPedometer(pedometer, {"noticed", "--model", "KT410"});
    CHECK(noticed != nullptr);
    if (!noticed)
        return;
    const auto arrivals = KernelNoticesFor(*socket, known, 2);
    CHECK(arrivals.size() == 2);
    std::vector<std::string> paths;
    for (const auto& notice : arrivals) {
        std::printf("arrival %s\n", notice.InterfacePath.c_str());
        CHECK(notice.EventCode == platform::DBT_DEVICEARRIVAL);
        // uhid devices hang below no USB interface: no MI part.
        CHECK(notice.InterfacePath.rfind(R"(\\?\hid#VID_0FDE&PID_0106#0003:0FDE:0106.)", 0) == 0);
        paths.push_back(notice.InterfacePath);
    }
    CHECK(paths.size() == 2 && paths[0] != paths[1]);

    CHECK(noticed->Stop().exitCode == 0);
    const auto removals = KernelNoticesFor(*socket, known, 2);
    CHECK(removals.size() == 2);
    std::vector<std::string> gone;
    for (const auto& notice : removals) {
        CHECK(notice.EventCode == platform::DBT_DEVICEREMOVECOMPLETE);
        gone.push_back(notice.InterfacePath);
    }
    std::sort(paths.begin(), paths.end());
    std::sort(gone.begin(), gone.end());
    CHECK(gone == paths);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool alone = argc == 3 && std::strcmp(argv[2], "alone") == 0;
    if (argc != 2 && !alone) {
        std::fprintf(stderr, "usage: vm_rmdll_test PATH_OF_PODSIM [alone]\n");
        return 2;
    }
    if (alone) {
        UnplugDuringExchange(argv[1]);
        BothCollectionsOnOneNode(argv[1]);
        DevicesChangingBetweenCommands(argv[1]);
    } else {
        Rm270();
        Kt410();
        TwoOfTheSameModel(argv[1]);
        KernelNotices(argv[1]);
    }
    return vm_guest::Finish();
}
