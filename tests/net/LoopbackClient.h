#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

// A client of a polled server (net/PolledServer.h) that the test itself steps on 127.0.0.1, so
// that one thread runs both ends: the connection is made at once (the listening socket's queue
// takes it before the server accepts), sends are small enough for the kernel to take whole, and
// reads never wait.

// A port of 127.0.0.1 that nothing listens on at the moment.
inline uint16_t FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

class CLoopbackClient {
public:
    explicit CLoopbackClient(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    }
    ~CLoopbackClient() { close(fd); }
    CLoopbackClient(const CLoopbackClient&) = delete;
    CLoopbackClient& operator=(const CLoopbackClient&) = delete;

    bool IsConnected() const { return connected; }

    // True when all of `text` went out.
    bool Send(const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            pollfd entry{fd, POLLOUT, 0};
            if (poll(&entry, 1, 1000) <= 0) return false;
        }
        return true;
    }

    // Sends what the system takes now of `text` from `offset` on, at most `limit` bytes, without
    // waiting; the offset after it.
    size_t SendSome(const std::string& text, size_t offset, size_t limit = ~size_t{0}) {
        const size_t end = text.size() - offset > limit ? offset + limit : text.size();
        while (offset < end) {
            const ssize_t n = send(fd, text.data() + offset, end - offset, MSG_NOSIGNAL);
            if (n <= 0) break;
            offset += static_cast<size_t>(n);
        }
        return offset;
    }

    // Appends what has arrived, at most `limit` bytes, without waiting.
    void Read(size_t limit = ~size_t{0}) {
        char buffer[65536];
        while (!closed && limit > 0) {
            const ssize_t n = recv(fd, buffer, limit < sizeof buffer ? limit : sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
                limit -= static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // The end of the stream, or a reset: either way the server closed.
                closed = true;
            } else {
                return;
            }
        }
    }

    // Everything read so far.
    std::string received;
    // The server closed the connection (seen by Read).
    bool closed = false;

private:
    int fd = -1;
    bool connected = false;
};
