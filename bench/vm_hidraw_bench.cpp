// Runs inside the qemu guest against one uhid-made RM270: the cost of SendCommand(0x0D, 14 reply
// bytes) through librmdll.so next to the same reports written by hand on the two hidraw nodes.
// The library opens both interfaces for every command and closes them after it, and the device
// hears of both, so the bare exchange does the same: the nodes are found once per round, before
// its clock starts, and opened and closed around every exchange. Rounds of the two alternate, so
// that a noisy host slows both alike; the medians of the rounds' per-exchange times go out in one
// line:
//
//   hidraw-bench: library_us=... bare_us=... ratio=... discovery_us=... rounds=... exchanges=...
//
// discovery_us is tDeviceIni and CloseDevice alone: the search SendCommand makes before every
// command (the exchange before closed the device), with the open and close of both nodes.
//
// Usage: vm_hidraw_bench [ROUNDS [EXCHANGES]]. Exit status 1 when an exchange failed or the two
// ways read different replies, 2 for a wrong command line.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/models.h"
#include "rmdll/rmdll.h"
#include "sim/pedometer.h"

namespace {

constexpr std::uint8_t kFlagsCommand = 0x0D;
constexpr int kReplyLength = 14;
// The library rounds a read up to whole 8-byte packets and adds the report ID.
constexpr std::size_t kFeatureLength = (kReplyLength + 7) / 8 * 8 + 1;

class Node {
  public:
    Node() = default;
    explicit Node(int fd) : fd_(fd) {}
    Node(Node&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Node& operator=(Node&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Node() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

struct Rm270Nodes {
    std::string data;
    std::string command;
    std::size_t dataOutputLength = 0;
    std::size_t commandOutputLength = 0;
};

std::optional<std::vector<std::uint8_t>> Descriptor(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return std::nullopt;
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<std::uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(descriptor.value, descriptor.value + descriptor.size);
}

// The paths of the RM270's two nodes, told apart by the descriptors podsim gives its interfaces;
// each report length is the one the model takes. An empty path when either is missing.
Rm270Nodes FindRm270() {
    const sim::DeviceState model = sim::MakeDevice(sim::Model::RM270, 1);
    const auto dataDescriptor = sim::ReportDescriptor(model, sim::InterfaceKind::Data);
    const auto commandDescriptor = sim::ReportDescriptor(model, sim::InterfaceKind::Command);
    Rm270Nodes nodes;
    nodes.dataOutputLength = static_cast<std::size_t>(model.knobs.dataOutputLength);
    nodes.commandOutputLength = static_cast<std::size_t>(model.knobs.commandOutputLength);
    std::error_code error;
    for (std::filesystem::directory_iterator it("/sys/class/hidraw", error), end;
         !error && it != end; it.increment(error)) {
        const std::string device = "/dev/" + it->path().filename().string();
        Node node(::open(device.c_str(), O_RDWR | O_CLOEXEC));
        if (node.fd() < 0) {
            std::printf("cannot open %s: %s\n", device.c_str(), std::strerror(errno));
            continue;
        }
        hidraw_devinfo info{};
        if (::ioctl(node.fd(), HIDIOCGRAWINFO, &info) < 0 ||
            static_cast<std::uint16_t>(info.vendor) != kRM270.VendorID ||
            static_cast<std::uint16_t>(info.product) != kRM270.ProductID)
            continue;
        const auto descriptor = Descriptor(node.fd());
        if (descriptor == dataDescriptor)
            nodes.data = device;
        else if (descriptor == commandDescriptor)
            nodes.command = device;
    }
    return nodes;
}

std::vector<std::uint8_t> Report(std::size_t length, std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> report(length, 0);
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);  // report ID 0: unnumbered
    return report;
}

// One exchange as the library puts it on the nodes: the write header and the command block as
// output reports, the read header, then the reply as a feature report of the data interface.
class BareExchange {
  public:
    explicit BareExchange(Rm270Nodes nodes)
        : nodes_(std::move(nodes)),
          writeHeader_(Report(nodes_.commandOutputLength, {'U', 'S', 'B', 'C', 0, 1, 2, 0})),
          command_(Report(nodes_.dataOutputLength, {kFlagsCommand})),
          readHeader_(
              Report(nodes_.commandOutputLength, {'U', 'S', 'B', 'C', 0, kReplyLength, 1, 0})) {}

    // The reply's bytes, or false with the reason printed. Both nodes are closed on return.
    bool Run(std::array<std::uint8_t, kReplyLength>& reply) {
        const Node command = OpenNode(nodes_.command);
        const Node data = OpenNode(nodes_.data);
        if (command.fd() < 0 || data.fd() < 0)
            return false;
        if (!Write(command, writeHeader_) || !Write(data, command_) || !Write(command, readHeader_))
            return false;
        std::array<std::uint8_t, kFeatureLength> feature{};
        if (::ioctl(data.fd(), HIDIOCGFEATURE(feature.size()), feature.data()) < 0) {
            std::printf("HIDIOCGFEATURE: %s\n", std::strerror(errno));
            return false;
        }
        if (std::memcmp(feature.data() + 1, "err=", 4) == 0) {
            std::printf("the device answered busy\n");
            return false;
        }
        std::memcpy(reply.data(), feature.data() + 1, reply.size());
        return true;
    }

  private:
    static Node OpenNode(const std::string& path) {
        Node node(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (node.fd() < 0)
            std::printf("cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return node;
    }

    static bool Write(const Node& node, const std::vector<std::uint8_t>& report) {
        const ssize_t written = ::write(node.fd(), report.data(), report.size());
        if (written != static_cast<ssize_t>(report.size())) {
            std::printf("write of %zu bytes: %zd (%s)\n", report.size(), written,
                        written < 0 ? std::strerror(errno) : "short");
            return false;
        }
        return true;
    }

    Rm270Nodes nodes_;
    std::vector<std::uint8_t> writeHeader_;
    std::vector<std::uint8_t> command_;
    std::vector<std::uint8_t> readHeader_;
};

bool Discovery(std::array<std::uint8_t, kReplyLength>&) {
    const bool found = tDeviceIni(nullptr) == 1;
    CloseDevice();
    if (!found)
        std::printf("tDeviceIni found no RM270\n");
    return found;
}

bool LibraryExchange(std::array<std::uint8_t, kReplyLength>& reply) {
    const std::int32_t result = SendCommand(kFlagsCommand, nullptr, 1, reply.data(), kReplyLength);
    if (result != kReplyLength) {
        std::printf("SendCommand gave %d\n", result);
        return false;
    }
    return true;
}

// Microseconds per exchange over `exchanges` runs of `exchange`; nullopt when one failed or
// read another reply than `expected` (a step that reads none leaves it as it was).
template <typename Exchange>
std::optional<double> TimeRound(int exchanges,
                                const std::array<std::uint8_t, kReplyLength>& expected,
                                Exchange&& exchange) {
    std::array<std::uint8_t, kReplyLength> reply = expected;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < exchanges; ++i) {
        if (!exchange(reply))
            return std::nullopt;
        if (reply != expected) {
            std::printf("exchange %d read another reply\n", i);
            return std::nullopt;
        }
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / exchanges;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool PositiveArgument(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, value);
    return error == std::errc() && last == end && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    int rounds = 5;
    int exchanges = 200;
    if (argc > 3 || (argc > 1 && !PositiveArgument(argv[1], rounds)) ||
        (argc > 2 && !PositiveArgument(argv[2], exchanges))) {
        std::fprintf(stderr, "usage: vm_hidraw_bench [ROUNDS [EXCHANGES]]\n");
        return 2;
    }
    USB_SetPVID(kRM270.ProductID, kRM270.VendorID);
    // The nodes found afresh for each bare round; nullopt when the RM270 is not all there.
    const auto openBare = []() -> std::optional<BareExchange> {
        Rm270Nodes nodes = FindRm270();
        if (nodes.data.empty() || nodes.command.empty()) {
            std::printf("hidraw-bench: no RM270 with both interfaces on hidraw\n");
            return std::nullopt;
        }
        return BareExchange(std::move(nodes));
    };
    // One exchange each way first: the reply both must read from then on, and a warm start.
    std::array<std::uint8_t, kReplyLength> expected{};
    std::array<std::uint8_t, kReplyLength> bareReply{};
    if (!LibraryExchange(expected))
        return 1;
    {
        std::optional<BareExchange> bare = openBare();
        if (!bare || !bare->Run(bareReply))
            return 1;
    }
    if (bareReply != expected) {
        std::printf("hidraw-bench: the bare sequence read another reply than the library\n");
        return 1;
    }
    std::vector<double> library;
    std::vector<double> baseline;
    std::vector<double> discovery;
    for (int round = 0; round < rounds; ++round) {
        const auto libraryRound = TimeRound(exchanges, expected, LibraryExchange);
        std::optional<double> bareRound;
        if (std::optional<BareExchange> bare = openBare())
            bareRound =
                TimeRound(exchanges, expected, [&bare](auto& reply) { return bare->Run(reply); });
        const auto discoveryRound = TimeRound(exchanges, expected, Discovery);
        if (!libraryRound || !bareRound || !discoveryRound) {
            std::printf("hidraw-bench: round %d failed\n", round + 1);
            return 1;
        }
        library.push_back(*libraryRound);
        baseline.push_back(*bareRound);
        discovery.push_back(*discoveryRound);
    }
    const double libraryUs = Median(library);
    const double bareUs = Median(baseline);
    std::printf(
        "hidraw-bench: library_us=%.1f bare_us=%.1f ratio=%.2f discovery_us=%.1f rounds=%d "
        "exchanges=%d\n",
        libraryUs, bareUs, libraryUs / bareUs, Median(discovery), rounds, exchanges);
    return 0;
}
