#pragma once

// The few socket calls of the test peer and its helpers on both systems: BSD sockets on Linux,
// Winsock on Windows, which names a few of them differently and must be started first.

#ifdef _WIN32
// Without the drawing API, whose ERROR macro would stand in for the log level of that name.
#ifndef NOGDI
#define NOGDI
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <stdexcept>

namespace test_sockets {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kShutBoth = SD_BOTH;
inline constexpr int kShutWrite = SD_SEND;
inline constexpr int kNoSignal = 0;
using Length = int;

// Winsock is started once for the test program and left running until it ends.
inline void Start() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw std::runtime_error("Winsock could not be started");
}
inline void Close(Socket s) {
    ::closesocket(s);
}
inline int Poll(pollfd* fds, unsigned long count, int timeoutMs) {
    return ::WSAPoll(fds, count, timeoutMs);
}
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline constexpr int kShutBoth = SHUT_RDWR;
inline constexpr int kShutWrite = SHUT_WR;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
using Length = socklen_t;

inline void Start() {}
inline void Close(Socket s) {
    ::close(s);
}
inline int Poll(pollfd* fds, unsigned long count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
}
#endif

// send and recv take char buffers and int counts on Windows.
inline long Send(Socket s, const char* data, std::size_t size) {
    return ::send(s, data, static_cast<int>(size), kNoSignal);
}
inline long Receive(Socket s, char* data, std::size_t size) {
    return ::recv(s, data, static_cast<int>(size), 0);
}

}  // namespace test_sockets
