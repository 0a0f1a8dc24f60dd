// Device notices from the kernel's own uevents, for machines where no udevd runs (a container, a
// bare qemu guest). The node's permissions may not have settled when its "add" comes; the
// window's sequence retries the open.

#include <memory>

#include "platform/device_notices_backend.h"

namespace platform {

namespace {

// Reads uevents from the socket, lets HidrawNoticeFor turn them into notices, and keeps in known_
// the paths that later removals need. Once the socket has failed, the object stays stopped; a new
// start makes a new one.
class KernelNotices final : public DeviceNotices::Backend {
  public:
    KernelNotices(std::unique_ptr<KernelUEventSocket> socket, std::filesystem::path sysfsRoot,
                  Notify notify, Report report)
        : socket_(std::move(socket)),
          sysfsRoot_(std::move(sysfsRoot)),
          notify_(std::move(notify)),
          report_(std::move(report)) {
        // The socket is already bound when this runs, so a node that arrives during the listing
        // still has its event queued. It may then be both listed and announced; its "add" simply
        // overwrites the entry.
        known_.RememberPresent(sysfsRoot_);
    }

    int Descriptor() const override { return socket_->Descriptor(); }

    bool ReadPending() override {
        if (failed_)
            return false;
        // Drains the socket: skipped messages and uevents without a notice do not end the loop, so
        // one call can give many notices or none.
        for (;;) {
            KernelUEvent event;
            std::string error;
            switch (socket_->Receive(event, error)) {
                case KernelUEventSocket::Outcome::Event:
                    if (auto notice = HidrawNoticeFor(event, sysfsRoot_, known_))
                        notify_(notice->EventCode, std::move(notice->InterfacePath));
                    break;
                case KernelUEventSocket::Outcome::Skipped:
                    break;
                case KernelUEventSocket::Outcome::Empty:
                    return true;
                case KernelUEventSocket::Outcome::Overrun:
                    report_("kernel device notices overran; plug events may have been lost");
                    break;
                case KernelUEventSocket::Outcome::Failed:
                    // Set before the report, so that later calls return false at once, without
                    // touching the socket or reporting again.
                    failed_ = true;
                    report_(error);
                    return false;
            }
        }
    }

  private:
    std::unique_ptr<KernelUEventSocket> socket_;
    std::filesystem::path sysfsRoot_;
    Notify notify_;
    Report report_;
    // Filled at construction, then changed by HidrawNoticeFor: an "add" stores a path, a "remove"
    // takes it out.
    HidrawNodePaths known_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<DeviceNotices::Backend> StartKernelNotices(const std::filesystem::path& sysfsRoot,
                                                           DeviceNotices::Backend::Notify notify,
                                                           DeviceNotices::Backend::Report report,
                                                           std::string& error) {
    // Open puts its reason in `error`, which goes to the caller unchanged. It must come before the
    // backend is built, because the constructor lists the present nodes and relies on the socket
    // listening by then.
    auto socket = KernelUEventSocket::Open(error);
    if (!socket)
        return nullptr;
    return std::make_unique<KernelNotices>(std::move(socket), sysfsRoot, std::move(notify),
                                           std::move(report));
}

}  // namespace platform
