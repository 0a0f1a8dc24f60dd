// The Linux backend: one hidraw node per HID device, /dev/hidrawN, and one interface per
// top-level collection of it (hidraw_paths.h names them).

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "rmdll/hid/backend.h"
#include "rmdll/hid/descriptor.h"
#include "rmdll/hid/hidraw_paths.h"

namespace rmdll::hid {

namespace {

constexpr const char* kClassDirectory = "/sys/class/hidraw";
constexpr const char* kNodePrefix = "hidraw";

// The number of a node named hidrawN, or -1 for anything else in the class directory.
long NodeNumber(const std::string& name) {
    const std::string_view prefix = kNodePrefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    long number = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last ? number : -1;
}

// The top-level collections of the node open on `fd`; std::nullopt when the descriptor cannot
// be read or is malformed.
std::optional<std::vector<Capabilities>> ReadCollections(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        return std::nullopt;
    }
    hidraw_report_descriptor descriptor{};
    // The kernel copies rd.size bytes, so it must be set before the call.
    descriptor.size = static_cast<std::uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        return std::nullopt;
    }
    return ParseTopLevelCollections({descriptor.value, descriptor.size});
}

// How many top-level collections node hidrawN has, from sysfs, which needs no permission on
// the node; 1 when that cannot be told, so the node keeps its plain path and opening it
// decides.
std::size_t CollectionCount(long number) {
    const std::filesystem::path file = std::filesystem::path(kClassDirectory) /
                                       (kNodePrefix + std::to_string(number)) / "device" /
                                       "report_descriptor";
    platform::FileContents contents;
    if (platform::ReadWholeFile(file, contents) || !contents.Exists) {
        return 1;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.Text.data());
    const std::optional<std::vector<Capabilities>> collections =
        ParseTopLevelCollections({bytes, contents.Text.size()});
    return collections ? collections->size() : 1;
}

class HidrawInterface final : public Interface {
  public:
    HidrawInterface(int fd, std::size_t collection) : fd_(fd), collection_(collection) {}
    ~HidrawInterface() override { ::close(fd_); }
    HidrawInterface(const HidrawInterface&) = delete;
    HidrawInterface& operator=(const HidrawInterface&) = delete;

    bool GetAttributes(Attributes& attributes) override {
        hidraw_devinfo info{};
        if (::ioctl(fd_, HIDIOCGRAWINFO, &info) < 0) {
            return false;
        }
        // The kernel declares the IDs signed; the values are the 16-bit USB IDs.
        attributes.vendorId = static_cast<std::uint16_t>(info.vendor);
        attributes.productId = static_cast<std::uint16_t>(info.product);
        // hidraw does not pass on the release number; 0 stands for "not known".
        attributes.versionNumber = 0;
        return true;
    }

    bool GetCapabilities(Capabilities& capabilities) override {
        const std::optional<std::vector<Capabilities>> collections = ReadCollections(fd_);
        if (!collections || collection_ >= collections->size()) {
            return false;
        }
        capabilities = (*collections)[collection_];
        return true;
    }

    bool WriteOutputReport(const std::uint8_t* report, std::size_t length) override {
        ssize_t written;
        do {
            written = ::write(fd_, report, length);
        } while (written < 0 && errno == EINTR);
        return written >= 0 && static_cast<std::size_t>(written) == length;
    }

    bool GetFeatureReport(std::uint8_t* buffer, std::size_t length) override {
        int result;
        do {
            result = ::ioctl(fd_, HIDIOCGFEATURE(length), buffer);
        } while (result < 0 && errno == EINTR);
        return result >= 0;
    }

  private:
    int fd_;
    std::size_t collection_;
};

class HidrawBackend final : public Backend {
  public:
    std::vector<std::string> EnumerateInterfaces() override {
        std::vector<long> numbers;
        std::error_code error;
        for (std::filesystem::directory_iterator it(kClassDirectory, error), end;
             !error && it != end; it.increment(error)) {
            const long number = NodeNumber(it->path().filename().string());
            if (number >= 0) {
                numbers.push_back(number);
            }
        }
        // Directory order is arbitrary; node numbers follow the order the kernel found them.
        std::sort(numbers.begin(), numbers.end());
        std::vector<std::string> paths;
        paths.reserve(numbers.size());
        for (long number : numbers) {
            for (std::string& path :
                 CollectionPaths("/dev/" + std::string(kNodePrefix) + std::to_string(number),
                                 CollectionCount(number))) {
                paths.push_back(std::move(path));
            }
        }
        return paths;
    }

    std::unique_ptr<Interface> Open(const std::string& path) override {
        const std::optional<CollectionPath> named = SplitCollectionPath(path);
        if (!named) {
            return nullptr;
        }
        const int fd = ::open(named->node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        // A suffix names one of several collections, and only one the node has: each interface
        // keeps a single name.
        if (named->suffixed) {
            const std::optional<std::vector<Capabilities>> collections = ReadCollections(fd);
            if (!collections || collections->size() < 2 || named->index >= collections->size()) {
                ::close(fd);
                return nullptr;
            }
        }
        try {
            return std::make_unique<HidrawInterface>(fd, named->index);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
};

}  // namespace

std::unique_ptr<Backend> CreatePlatformBackend() {
    return std::make_unique<HidrawBackend>();
}

// A library has no window to post to on Linux: the application's own device notifier (a udev
// monitor) delivers arrivals and removals instead.
void RegisterForDeviceNotices(void* /*window*/) {}

}  // namespace rmdll::hid
