// Device notices from libudev's monitor: "udev" events of the hidraw subsystem, sent once udevd
// has set the node up (permissions, links), so an arrival can be opened at once.

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/device_notices_backend.h"

namespace platform {

namespace {

// One deleter for the four libudev types: the overload for the pointer's type gives back its
// reference. unique_ptr does not call it for null.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

// libudev reports some failures as a negative errno and others as null with errno set. A negative
// result is turned round, so -13 reads as error 13; callers with only a null pass 0 to have errno
// used, and must do so before another call changes it.
std::string Reason(const char* what, int result) {
    return std::string(what) + ": " + std::strerror(result < 0 ? -result : errno);
}

// The parent HID device's HID_ID and name, and the USB interface's number above it. The
// parents belong to `node`.
std::string PathOf(udev_device* node) {
    // The parents are borrowed from `node`, so they stay plain pointers and must not be
    // unreferenced here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
    if (hid == nullptr)
        return {};
    const char* hidID = udev_device_get_property_value(hid, "HID_ID");
    const char* name = udev_device_get_sysname(hid);
    if (hidID == nullptr || name == nullptr)
        return {};
    HidrawNodeFacts facts{hidID, std::nullopt, name};
    udev_device* usb = udev_device_get_parent(hid);
    // A HID device that does not sit on a USB interface, such as a Bluetooth one, keeps an empty
    // interface number, and its path has no "&MI_nn" part.
    if (usb != nullptr) {
        const char* subsystem = udev_device_get_subsystem(usb);
        const char* type = udev_device_get_devtype(usb);
        const char* number = udev_device_get_sysattr_value(usb, "bInterfaceNumber");
        if (subsystem != nullptr && type != nullptr && number != nullptr &&
            std::strcmp(subsystem, "usb") == 0 && std::strcmp(type, "usb_interface") == 0) {
            char* end = nullptr;
            const long value = std::strtol(number, &end, 16);
            // `end` equal to `number` means that no digit was read. Text after the digits is
            // accepted, so "01" with or without a line feed gives 1.
            if (end != number && value >= 0 && value <= 0xFF)
                facts.InterfaceNumber = static_cast<int>(value);
        }
    }
    return HidInterfacePath(facts);
}

// Receives hidraw events from a monitor that is already listening and calls back for "add" and
// "remove"; other actions are dropped. The path worked out at arrival, or at the start for nodes
// already there, is kept by device path, since a removal is answered from known_ alone.
class UdevNotices final : public DeviceNotices::Backend {
  public:
    UdevNotices(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor, int fd, Notify notify,
                Report report)
        : context_(std::move(context)),
          monitor_(std::move(monitor)),
          notify_(std::move(notify)),
          report_(std::move(report)),
          fd_(fd) {
        // The monitor is enabled before this listing, so a node that turns up meanwhile is queued
        // rather than missed. It may be listed as well, and its "add" then replaces the same
        // entry. Callbacks and context must be set by now, as the listing uses them.
        RememberPresent();
    }

    int Descriptor() const override { return fd_; }

    // The monitor's socket is non-blocking: null once nothing is pending (libudev tells a
    // message it could not read from that no better), so the source goes on listening.
    bool ReadPending() override {
        // Each pass owns its device and releases it at the end, also on `continue`; the strings
        // taken from it are valid no longer than that.
        while (UdevPtr<udev_device> node{udev_monitor_receive_device(monitor_.get())}) {
            const char* action = udev_device_get_action(node.get());
            const char* devPath = udev_device_get_devpath(node.get());
            if (action == nullptr || devPath == nullptr)
                continue;
            if (std::strcmp(action, "add") == 0) {
                std::string path = PathOf(node.get());
                if (path.empty())
                    continue;
                // Stored as a copy before the move into the callback, so that the removal can
                // report the same path.
                known_.Remember(devPath, path);
                notify_(DBT_DEVICEARRIVAL, std::move(path));
            } else if (std::strcmp(action, "remove") == 0) {
                // An empty path means the node was never remembered, for instance because it had
                // no HID parent at arrival; its removal then passes silently, as its arrival did.
                std::string path = known_.Forget(devPath);
                if (!path.empty())
                    notify_(DBT_DEVICEREMOVECOMPLETE, std::move(path));
            }
        }
        return true;
    }

  private:
    void RememberPresent() {
        UdevPtr<udev_enumerate> list(udev_enumerate_new(context_.get()));
        // The null test must come first, as the calls after it use the list. When any step fails,
        // the source still runs and announces new arrivals.
        if (!list || udev_enumerate_add_match_subsystem(list.get(), "hidraw") < 0 ||
            udev_enumerate_scan_devices(list.get()) < 0) {
            report_("cannot list the HID devices present; their removal gives no notice");
            return;
        }
        udev_list_entry* entry;
        // The entries belong to `list`, and each name is a full sysfs path, from which a device is
        // opened to read its parents.
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get())) {
            UdevPtr<udev_device> node(
                udev_device_new_from_syspath(context_.get(), udev_list_entry_get_name(entry)));
            if (!node)
                continue;  // left since the scan
            const char* devPath = udev_device_get_devpath(node.get());
            std::string path = PathOf(node.get());
            // Remember makes its own string of `devPath`, which goes away with `node` at the end
            // of the pass.
            if (devPath != nullptr && !path.empty())
                known_.Remember(devPath, std::move(path));
        }
    }

    // Declared before the monitor, and so released after it.
    UdevPtr<udev> context_;
    UdevPtr<udev_monitor> monitor_;
    Notify notify_;
    Report report_;
    HidrawNodePaths known_;
    // Belongs to monitor_, which closes it; it must not be closed here.
    int fd_;
};

}  // namespace

// Builds the source step by step: context, monitor, filter, receiving, descriptor. Any failure
// returns nullptr with the reason in `error`, and the owning pointers release what was made so
// far.
std::unique_ptr<DeviceNotices::Backend> StartUdevNotices(DeviceNotices::Backend::Notify notify,
                                                         DeviceNotices::Backend::Report report,
                                                         std::string& error) {
    UdevPtr<udev> context(udev_new());
    if (!context) {
        error = Reason("cannot start libudev", 0);
        return nullptr;
    }
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor) {
        error = Reason("cannot open udev's device notices", 0);
        return nullptr;
    }
    // The filter is set before receiving is enabled, so that messages of other subsystems are not
    // queued in between.
    if (int result =
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr);
        result < 0) {
        error = Reason("cannot choose the hidraw devices of udev's notices", result);
        return nullptr;
    }
    if (int result = udev_monitor_enable_receiving(monitor.get()); result < 0) {
        error = Reason("cannot listen to udev's device notices", result);
        return nullptr;
    }
    // The descriptor is only borrowed: the monitor moves into the backend below and keeps it open
    // for as long as the backend lives.
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0) {
        error = Reason("cannot listen to udev's device notices", fd);
        return nullptr;
    }
    return std::make_unique<UdevNotices>(std::move(context), std::move(monitor), fd,
                                         std::move(notify), std::move(report));
}

}  // namespace platform
