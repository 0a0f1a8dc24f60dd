// The Linux backend: one hidraw node per HID device, /dev/hidrawN, and one interface per
// top-level collection of it (hidraw_paths.h names them).
//
// The library finds the device again before every command, and the device hears of every open
// of its node, so what that search learns is kept: the nodes listed, and of each its collections,
// report lengths and IDs, tied to the node's sysfs link. That link names the HID device instance
// behind the node, which the kernel numbers afresh whenever it adds one, so another device on the
// same node is looked at anew. The listing stands while the device directory is unchanged (every
// node made or removed changes it). The count of matching interfaces opens no known node; the
// nodes opened for the exchange check the IDs they report, and a mismatch makes the next search
// list the nodes anew.

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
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
constexpr const char* kDeviceDirectory = "/dev/";
constexpr const char* kNodePrefix = "hidraw";

// The number of a node named hidrawN, or -1 for anything else.
long NodeNumber(std::string_view name) {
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

std::string NodeName(long number) {
    return kNodePrefix + std::to_string(number);
}

std::string NodePath(long number) {
    return kDeviceDirectory + NodeName(number);
}

// The number of a node path /dev/hidrawN, or -1 for another path.
long NodePathNumber(const std::string& path) {
    const std::string_view directory = kDeviceDirectory;
    if (path.compare(0, directory.size(), directory) != 0) {
        return -1;
    }
    return NodeNumber(std::string_view(path).substr(directory.size()));
}

// Where node hidrawN's class link points: the HID device instance now behind the node.
// std::nullopt when there is no such node (any more). Plain readlink: it runs for every node
// at every listing, and std::filesystem's adds a stat to each.
std::optional<std::string> NodeIdentity(long number) {
    const std::string link = std::string(kClassDirectory) + "/" + NodeName(number);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return std::nullopt;
    }
    return std::string(target, static_cast<std::size_t>(length));
}

// The numbers of the hidraw nodes present, in the order the kernel made them.
std::vector<long> PresentNodeNumbers() {
    std::vector<long> numbers;
    DIR* directory = ::opendir(kClassDirectory);
    if (directory == nullptr) {
        return numbers;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const long number = NodeNumber(entry->d_name);
        if (number >= 0) {
            numbers.push_back(number);
        }
    }
    ::closedir(directory);
    // Directory order is arbitrary; node numbers follow the order the kernel found them.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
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

// The top-level collections of node hidrawN from sysfs, which needs no permission on the node;
// std::nullopt when they cannot be told.
std::optional<std::vector<Capabilities>> SysfsCollections(long number) {
    const std::filesystem::path file =
        std::filesystem::path(kClassDirectory) / NodeName(number) / "device" / "report_descriptor";
    platform::FileContents contents;
    if (platform::ReadWholeFile(file, contents) || !contents.Exists) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.Text.data());
    return ParseTopLevelCollections({bytes, contents.Text.size()});
}

std::optional<Attributes> NodeAttributes(int fd) {
    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
        return std::nullopt;
    }
    // The kernel declares the IDs signed; the values are the 16-bit USB IDs. hidraw does not
    // pass on the release number; 0 stands for "not known".
    return Attributes{static_cast<std::uint16_t>(info.vendor),
                      static_cast<std::uint16_t>(info.product), 0};
}

// What is known of the device instance behind one node.
struct KnownNode {
    std::string identity;
    // From sysfs while the node was only listed; both from the node once it has been opened.
    std::optional<std::vector<Capabilities>> collections;
    std::optional<Attributes> attributes;
    bool Complete() const { return collections && attributes; }
};

// A suffix names one of several collections, and only one the node has: each interface keeps
// a single name.
bool NamesACollection(const CollectionPath& named, const std::vector<Capabilities>& collections) {
    return !named.suffixed || (collections.size() >= 2 && named.index < collections.size());
}

class HidrawInterface final : public Interface {
  public:
    HidrawInterface(int fd, std::shared_ptr<const KnownNode> known, std::size_t collection)
        : fd_(fd), known_(std::move(known)), collection_(collection) {}
    ~HidrawInterface() override { ::close(fd_); }
    HidrawInterface(const HidrawInterface&) = delete;
    HidrawInterface& operator=(const HidrawInterface&) = delete;

    bool GetAttributes(Attributes& attributes) override {
        if (!known_->attributes) {
            return false;
        }
        attributes = *known_->attributes;
        return true;
    }

    bool GetCapabilities(Capabilities& capabilities) override {
        if (!known_->collections || collection_ >= known_->collections->size()) {
            return false;
        }
        capabilities = (*known_->collections)[collection_];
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
    std::shared_ptr<const KnownNode> known_;
    std::size_t collection_;
};

// The device directory's identity and change times. Every node made or removed in it changes
// them, so while they stay the same, so do the hidraw nodes.
struct DirectoryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};

    friend bool operator==(const DirectoryStamp& a, const DirectoryStamp& b) {
        const auto same = [](const timespec& x, const timespec& y) {
            return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
        };
        return a.device == b.device && a.inode == b.inode && same(a.modified, b.modified) &&
               same(a.changed, b.changed);
    }
};

std::optional<DirectoryStamp> DeviceDirectoryStamp() {
    struct stat status {};
    if (::stat(kDeviceDirectory, &status) != 0) {
        return std::nullopt;
    }
    return DirectoryStamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
}

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Whether a listing made now may stand on `stamp`. File systems stamp changes with the clock of
// the last timer tick, so two changes a few milliseconds apart may carry the same time: a
// listing is kept only once the stamp is 100 ms old, ten ticks at the slowest rate, when a
// later change must carry another.
bool Settled(const DirectoryStamp& stamp) {
    constexpr std::int64_t kSettledNanoseconds = 100'000'000;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    const std::int64_t latest = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
    return Nanoseconds(now) - latest >= kSettledNanoseconds;
}

class HidrawBackend final : public Backend {
  public:
    std::vector<std::string> EnumerateInterfaces() override {
        const std::optional<DirectoryStamp> stamp = DeviceDirectoryStamp();
        if (stamp && listingValid_ && listedAt_ == *stamp) {
            return listed_;
        }
        listingValid_ = false;
        std::map<long, std::shared_ptr<const KnownNode>> present;
        std::vector<std::string> paths;
        for (long number : PresentNodeNumbers()) {
            std::optional<std::string> identity = NodeIdentity(number);
            if (!identity) {
                continue;  // it left while the directory was read
            }
            std::shared_ptr<const KnownNode> known = Known(number, *identity);
            if (!known->collections) {
                known = std::make_shared<const KnownNode>(
                    KnownNode{*identity, SysfsCollections(number), std::nullopt});
            }
            // A node whose collections cannot be told keeps its plain path, and opening it
            // decides.
            const std::size_t count = known->collections ? known->collections->size() : 1;
            for (std::string& path : CollectionPaths(NodePath(number), count)) {
                paths.push_back(std::move(path));
            }
            present.emplace(number, std::move(known));
        }
        // Nodes that left are forgotten.
        known_ = std::move(present);
        listed_ = paths;
        if (stamp) {
            listedAt_ = *stamp;
            listingValid_ = Settled(*stamp);
        }
        return paths;
    }

    std::unique_ptr<Interface> Open(const std::string& path) override {
        const std::optional<CollectionPath> named = SplitCollectionPath(path);
        if (!named) {
            return nullptr;
        }
        const long number = NodePathNumber(named->node);
        if (number < 0) {
            return nullptr;
        }
        // A node known from the enumeration before, which read its link: its descriptor is not
        // read again, but the IDs the open node reports must still be the known ones. Its link
        // is not read again either, as that walk through sysfs costs more than the rest of the
        // search, and only the same model, with the same collections, could have taken the
        // node since.
        const auto it = known_.find(number);
        if (it != known_.end() && it->second->Complete()) {
            if (!NamesACollection(*named, *it->second->collections)) {
                return nullptr;
            }
            const int fd = ::open(named->node.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                // Gone, or no longer this user's: the count must not go on counting it.
                known_.erase(it);
                listingValid_ = false;
                return nullptr;
            }
            const std::optional<Attributes> attributes = NodeAttributes(fd);
            if (attributes && attributes->vendorId == it->second->attributes->vendorId &&
                attributes->productId == it->second->attributes->productId) {
                return MakeInterface(fd, it->second, named->index);
            }
            ::close(fd);
            // Something else took the node: it is learnt anew, and the nodes listed anew.
            known_.erase(it);
            listingValid_ = false;
        }
        const std::optional<std::string> before = NodeIdentity(number);
        if (!before) {
            return nullptr;
        }
        return OpenAndLearn(*named, number, *before);
    }

    // The count of matching interfaces asks every node for its IDs; a known node answers from
    // what is known, as opening it would reach the device.
    bool ReadAttributes(const std::string& path, Attributes& attributes) override {
        const std::optional<CollectionPath> named = SplitCollectionPath(path);
        const long number = named ? NodePathNumber(named->node) : -1;
        const auto it = known_.find(number);
        if (it != known_.end() && it->second->Complete() &&
            NamesACollection(*named, *it->second->collections)) {
            attributes = *it->second->attributes;
            return true;
        }
        return Backend::ReadAttributes(path, attributes);
    }

  private:
    // What is known of node `number` while `identity` is behind it; nothing for another one.
    std::shared_ptr<const KnownNode> Known(long number, const std::string& identity) const {
        const auto it = known_.find(number);
        if (it != known_.end() && it->second->identity == identity) {
            return it->second;
        }
        return std::make_shared<const KnownNode>(KnownNode{identity, std::nullopt, std::nullopt});
    }

    // Opens a node not known yet and reads what it is. That is kept only when the link is the
    // same after the reading as before the open: then the device read is the one it names.
    std::unique_ptr<Interface> OpenAndLearn(const CollectionPath& named, long number,
                                            const std::string& before) {
        const int fd = ::open(named.node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        auto known = std::make_shared<const KnownNode>(
            KnownNode{before, ReadCollections(fd), NodeAttributes(fd)});
        const bool namesOne =
            known->collections ? NamesACollection(named, *known->collections) : !named.suffixed;
        if (!namesOne) {
            ::close(fd);
            return nullptr;
        }
        if (known->Complete() && NodeIdentity(number) == before) {
            known_[number] = known;
        }
        return MakeInterface(fd, std::move(known), named.index);
    }

    static std::unique_ptr<Interface> MakeInterface(int fd, std::shared_ptr<const KnownNode> known,
                                                    std::size_t collection) {
        try {
            return std::make_unique<HidrawInterface>(fd, std::move(known), collection);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }

    std::map<long, std::shared_ptr<const KnownNode>> known_;
    // The last listing, and the device directory's stamp when it was made.
    std::vector<std::string> listed_;
    DirectoryStamp listedAt_;
    bool listingValid_ = false;
};

}  // namespace

std::unique_ptr<Backend> CreatePlatformBackend() {
    return std::make_unique<HidrawBackend>();
}

// A library has no window to post to on Linux: the application's own device notifier (a udev
// monitor) delivers arrivals and removals instead.
void RegisterForDeviceNotices(void* /*window*/) {}

}  // namespace rmdll::hid
