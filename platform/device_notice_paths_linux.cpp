// The kernel's uevent socket: netlink, Linux only.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_notice_paths.h"

namespace platform {

namespace {

// The kernel's uevent broadcast group; udevd re-sends to group 2 in its own format.
constexpr unsigned kKernelGroup = 1;
// A uevent is at most 2048 bytes of environment plus its header.
constexpr std::size_t kMessageLimit = 8192;

std::string Reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<KernelUEventSocket> KernelUEventSocket::Open(std::string& Error) {
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        Error = Reason("cannot open the kernel's device notices", errno);
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Error = Reason("cannot listen to the kernel's device notices", errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<KernelUEventSocket>(new KernelUEventSocket(fd));
}

KernelUEventSocket::~KernelUEventSocket() {
    ::close(fd_);
}

KernelUEventSocket::Outcome KernelUEventSocket::Receive(KernelUEvent& Event, std::string& Error) {
    char buffer[kMessageLimit];
    sockaddr_nl sender{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t length;
    do {
        length = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Outcome::Empty;
        if (errno == ENOBUFS)
            return Outcome::Overrun;
        Error = Reason("kernel device notices stopped", errno);
        return Outcome::Failed;
    }
    // Only the kernel itself speaks for devices; anything else on the group is ignored.
    if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0)
        return Outcome::Skipped;
    auto parsed = ParseKernelUEvent(std::string_view(buffer, static_cast<std::size_t>(length)));
    if (!parsed)
        return Outcome::Skipped;
    Event = std::move(*parsed);
    return Outcome::Event;
}

}  // namespace platform
