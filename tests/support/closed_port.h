#pragma once

// A loopback port nobody listens on, for tests of a refused connection: a fixed number such as
// 1 may be served on some machine.

#include <stdexcept>

#include "tests/support/test_peer_sockets.h"

namespace testing_support {

// Taken from the system, then given back.
inline int ClosedPort() {
    test_sockets::Start();
    const test_sockets::Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    test_sockets::Length length = sizeof address;
    if (fd == test_sockets::kNoSocket ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd != test_sockets::kNoSocket)
            test_sockets::Close(fd);
        throw std::runtime_error("no loopback port");
    }
    test_sockets::Close(fd);
    return ntohs(address.sin_port);
}

}  // namespace testing_support
