// Device notices for the virtual pedometers: a watch on the simulator folder, so that podsim plug
// and unplug reach the window as a real plug does. Each device shows the interfaces the
// simulated bus enumerates: data (MI_00) and, unless its command collection is switched off,
// command (MI_01). The watch is an inotify descriptor of its own.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "sim/device_notices_simulator.h"
#include "sim/simulator_directory.h"

namespace platform {

namespace {

struct Plugged {
    std::uint32_t generation = 0;
    std::vector<std::string> paths;  // one per interface, in the bus's order
};
using Snapshot = std::map<std::string, Plugged>;

std::vector<std::string> InterfacePaths(const std::string& name, const sim::DeviceState& device) {
    const std::uint16_t vendor = sim::VendorId(device.model);
    const std::uint16_t product = sim::ProductId(device.model);
    std::vector<std::string> paths{HidInterfacePath(vendor, product, 0, name)};
    if (device.knobs.commandInterface)
        paths.push_back(HidInterfacePath(vendor, product, 1, name));
    return paths;
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& p : paths) {
        if (p == path)
            return true;
    }
    return false;
}

// A file made, renamed (podsim and the bus replace device files by renaming) or removed in the
// folder, and the folder itself gone.
constexpr std::uint32_t kFolderChanges =
    IN_CREATE | IN_DELETE | IN_MOVE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class SimulatorNotices final : public DeviceNotices::Backend {
  public:
    SimulatorNotices(sim::SimulatorDirectory bus, Notify notify, Report report)
        : bus_(std::move(bus)), notify_(std::move(notify)), report_(std::move(report)) {}

    ~SimulatorNotices() override { Close(); }
    SimulatorNotices(const SimulatorNotices&) = delete;
    SimulatorNotices& operator=(const SimulatorNotices&) = delete;

    // Watches first, so that no change falls between the first look and the watch. Devices
    // plugged before the start give no notice, as on Windows.
    bool Start(std::string& error) {
        const std::string folder = bus_.Directory().string();
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot watch the simulator folder " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (::inotify_add_watch(fd_, folder.c_str(), kFolderChanges) < 0) {
            error = "cannot watch the simulator folder " + folder + ": " + std::strerror(errno);
            return false;
        }
        return Read(bus_, {}, last_, error);
    }

    int Descriptor() const override { return fd_; }

    // All the changes pending give one look at the folder: it is the folder's state that
    // counts, not the order of the changes.
    bool ReadPending() override {
        if (fd_ < 0)
            return false;
        bool changed = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length < 0 && errno == EAGAIN)
                break;
            if (length <= 0) {
                const std::string reason = length < 0 ? std::strerror(errno) : "end of file";
                Close();
                report_("cannot read the watch of the simulator folder " +
                        bus_.Directory().string() + ": " + reason + "; no further device notices");
                return false;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                watchGone_ = watchGone_ || (event->mask & kFolderGone) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            // An overflow (IN_Q_OVERFLOW) lost changes: the look below sees their outcome.
            changed = true;
        }
        if (changed)
            Rescan();
        if (watchGone_) {
            Close();
            return false;
        }
        return true;
    }

    // The plugged devices as their files hold them now. A file that does not read (damaged, or
    // gone between the listing and the read) keeps what it showed last time.
  private:
    static bool Read(const sim::SimulatorDirectory& bus, const Snapshot& last, Snapshot& now,
                     std::string& error) {
        std::vector<std::string> names;
        if (!bus.DeviceNames(names, error))
            return false;
        for (const std::string& name : names) {
            std::string reason;
            auto device = bus.Load(name, reason);
            if (!device) {
                if (auto it = last.find(name); it != last.end())
                    now.insert(*it);
                continue;
            }
            if (device->plugged)
                now[name] = Plugged{device->plugGeneration, InterfacePaths(name, *device)};
        }
        return true;
    }

    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void Rescan() {
        // A watch on a folder that went away ends; it comes back only with a new start.
        if (watchGone_ && !stopReported_) {
            stopReported_ = true;
            report_("the simulator folder " + bus_.Directory().string() +
                    " is gone; no further device notices");
        }
        Snapshot now;
        std::string error;
        if (!Read(bus_, last_, now, error)) {
            if (!stopReported_)
                report_(error);
            return;
        }
        std::map<std::string, bool> names;
        for (const auto& entry : last_)
            names[entry.first] = true;
        for (const auto& entry : now)
            names[entry.first] = true;
        for (const auto& [name, unused] : names) {
            static const Plugged none;
            auto before = last_.find(name);
            auto after = now.find(name);
            const Plugged& was = before == last_.end() ? none : before->second;
            const Plugged& is = after == now.end() ? none : after->second;
            // Unplugged and plugged again between two looks: the old interfaces left.
            const bool replugged =
                before != last_.end() && after != now.end() && was.generation != is.generation;
            for (const std::string& path : was.paths) {
                if (replugged || !Contains(is.paths, path))
                    notify_(DBT_DEVICEREMOVECOMPLETE, path);
            }
            for (const std::string& path : is.paths) {
                if (replugged || !Contains(was.paths, path))
                    notify_(DBT_DEVICEARRIVAL, path);
            }
        }
        last_ = std::move(now);
    }

    sim::SimulatorDirectory bus_;
    Snapshot last_;
    Notify notify_;
    Report report_;
    int fd_ = -1;
    bool watchGone_ = false;
    bool stopReported_ = false;
};

}  // namespace

std::unique_ptr<DeviceNotices::Backend> StartSimulatorNotices(const std::filesystem::path& folder,
                                                              DeviceNotices::Backend::Notify notify,
                                                              DeviceNotices::Backend::Report report,
                                                              std::string& error) {
    auto notices = std::make_unique<SimulatorNotices>(sim::SimulatorDirectory(folder),
                                                      std::move(notify), std::move(report));
    if (!notices->Start(error))
        return nullptr;
    return notices;
}

}  // namespace platform
