// Device notices from the kernel's own uevents, for machines where no udevd runs (a container, a
// bare qemu guest): a NETLINK_KOBJECT_UEVENT socket on the kernel's group. The node's
// permissions may not have settled when its "add" comes; the window's sequence retries the open.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/device_notices_backend.h"

namespace platform {

namespace {

// The kernel's uevent broadcast group; udevd re-sends to group 2 in its own format.
constexpr unsigned kKernelGroup = 1;
// A uevent is at most 2048 bytes of environment plus its header.
constexpr std::size_t kMessageLimit = 8192;

std::string Reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

class KernelNotices final : public DeviceNotices::Backend {
  public:
    KernelNotices(int socket, std::filesystem::path sysfsRoot, Notify notify, Report report)
        : socket_(socket),
          sysfsRoot_(std::move(sysfsRoot)),
          notify_(std::move(notify)),
          report_(std::move(report)),
          notifier_(socket, QSocketNotifier::Read) {
        known_.RememberPresent(sysfsRoot_);
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { ReadPending(); });
    }

    ~KernelNotices() override {
        notifier_.setEnabled(false);
        ::close(socket_);
    }

  private:
    void ReadPending() {
        char buffer[kMessageLimit];
        for (;;) {
            sockaddr_nl sender{};
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            const ssize_t length = ::recvmsg(socket_, &message, MSG_DONTWAIT);
            if (length < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) {
                    // The socket overran: some events are lost, the next ones still come.
                    report_("kernel device notices overran; plug events may have been lost");
                    continue;
                }
                notifier_.setEnabled(false);
                report_(Reason("kernel device notices stopped", errno));
                return;
            }
            // Only the kernel itself speaks for devices; anything else on the group is ignored.
            if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0)
                continue;
            auto event = ParseKernelUEvent(std::string_view(buffer, static_cast<size_t>(length)));
            if (!event)
                continue;
            if (auto notice = HidrawNoticeFor(*event, sysfsRoot_, known_))
                notify_(notice->EventCode, std::move(notice->InterfacePath));
        }
    }

    int socket_;
    std::filesystem::path sysfsRoot_;
    Notify notify_;
    Report report_;
    HidrawNodePaths known_;
    QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<DeviceNotices::Backend> StartKernelNotices(const std::filesystem::path& sysfsRoot,
                                                           DeviceNotices::Backend::Notify notify,
                                                           DeviceNotices::Backend::Report report,
                                                           std::string& error) {
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        error = Reason("cannot open the kernel's device notices", errno);
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = Reason("cannot listen to the kernel's device notices", errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<KernelNotices>(fd, sysfsRoot, std::move(notify), std::move(report));
}

}  // namespace platform
