/*
 * Implements the polled server's socket calls on plain descriptors. Listen opens loopback
 * listeners, which the caller then passes to Poll and Accept. Each accepted connection then goes
 * through Poll, Receive and Send until Close. Every call reports failure by returning true (or
 * Io::FAILED) with errno copied into systemError, so the caller checks the result before using the
 * out values. No state is kept between calls; the caller owns every handle.
 */
#include "platform/posix/PosixListenSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Returns true when setsockopt fails, matching the true-means-failure rule of the rest of this
// file.
bool SetOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof(value)) != 0;
}

// True when either fcntl fails; the flags read are kept and O_NONBLOCK added, so no other status
// flag is lost.
bool MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0;
}

// One listening socket on `address`; the failing step in `place`.
int ListenOn(const sockaddr* address, socklen_t length, int family, int& place, int& systemError) {
    // SOCK_CLOEXEC keeps the listener out of every program started later.
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        place = IServerNetwork::PLACE_SOCKET;
        systemError = errno;
        return -1;
    }
    // A zeroed linger has l_onoff 0: close returns at once and the system sends what is left in
    // the background.
    linger off{};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
    // Restricts the IPv6 socket to IPv6 traffic only.
    if (family == AF_INET6) (void)SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    (void)SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    (void)SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // Failures of the options above are ignored; only non-blocking mode, bind and listen decide,
    // each naming its own place.
    if (MakeNonBlocking(fd)) {
        place = IServerNetwork::PLACE_SOCKET;
        systemError = errno;
    } else if (bind(fd, address, length) != 0) {
        place = IServerNetwork::PLACE_BIND;
        systemError = errno;
    } else if (listen(fd, 128) != 0) {
        place = IServerNetwork::PLACE_LISTEN;
        systemError = errno;
    } else {
        return fd;
    }
    // Every failure after socket() closes the descriptor, so no half-made listener is left open.
    close(fd);
    return -1;
}

} // namespace

// The IPv4 listener alone decides success, and place and systemError describe only its failure.
// The vector is cleared first, so a failed call leaves it empty.
bool CPosixListenSocket::Listen(uint16_t port, std::vector<Handle>& listeners, int& place, int& systemError) {
    listeners.clear();
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int first =
        ListenOn(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4), AF_INET, place, systemError);
    // True means failure here; no listener is returned.
    if (first < 0) return true;
    listeners.push_back(first);
    // IPv6 is a bonus: a system without it (or with ::1 switched off) still serves IPv4.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    // The IPv6 failure details go to locals so they never overwrite the caller's place and
    // systemError.
    int ignoredPlace = 0;
    int ignoredError = 0;
    const int second =
        ListenOn(reinterpret_cast<const sockaddr*>(&v6), sizeof(v6), AF_INET6, ignoredPlace, ignoredError);
    if (second >= 0) listeners.push_back(second);
    // Success with one listener (IPv4) or two.
    return false;
}

// accept4 makes the connection non-blocking and close-on-exec from its first moment. When no
// connection waits, EAGAIN comes back as a failure, so the caller checks systemError.
bool CPosixListenSocket::Accept(Handle listener, Handle& connection, std::string& peerAddress,
                                int& systemError) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        systemError = errno;
        return true;
    }
    (void)SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // NI_NUMERICHOST gives the numeric address without a name lookup; if that fails, peerAddress
    // is empty but the connection is still returned.
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof(host), nullptr, 0,
                    NI_NUMERICHOST) != 0)
        host[0] = '\0';
    connection = fd;
    peerAddress = host;
    return false;
}

// One pollfd per entry in the same order, so results map back by index; the timeout of 0 returns
// at once.
bool CPosixListenSocket::Poll(std::vector<PollEntry>& entries, int& systemError) {
    std::vector<pollfd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].handle;
        // Read interest is always asked for, write interest only when the entry wants it.
        fds[i].events = static_cast<short>(POLLIN | (entries[i].wantWrite ? POLLOUT : 0));
    }
    if (poll(fds.data(), fds.size(), 0) < 0) {
        systemError = errno;
        return true;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // A hang-up or an error shows as readable: the receive then reports it.
        entries[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        entries[i].writable = (fds[i].revents & POLLOUT) != 0;
    }
    return false;
}

IServerNetwork::Io CPosixListenSocket::Receive(Handle connection, char* buffer, size_t capacity,
                                               size_t& received, int& systemError) {
    // A count of 0 means the peer closed; received is set only for DATA.
    const ssize_t count = recv(connection, buffer, capacity, 0);
    if (count > 0) {
        received = static_cast<size_t>(count);
        return Io::DATA;
    }
    if (count == 0) return Io::CLOSED;
    // EINTR counts as would-block, so the caller simply retries after its next poll.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::WOULD_BLOCK;
    systemError = errno;
    return Io::FAILED;
}

IServerNetwork::Io CPosixListenSocket::Send(Handle connection, const char* data, size_t length, size_t& sent,
                                            int& systemError) {
    // A short send still returns DATA with sent below length; the caller must send the rest later.
    const ssize_t count = send(connection, data, length, MSG_NOSIGNAL);
    if (count >= 0) {
        sent = static_cast<size_t>(count);
        return Io::DATA;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::WOULD_BLOCK;
    systemError = errno;
    return Io::FAILED;
}

void CPosixListenSocket::Close(Handle socket) {
    // A negative handle is ignored, so an unset handle may be passed. shutdown ends both
    // directions of the connection itself, not only this descriptor's hold on it.
    if (socket < 0) return;
    shutdown(socket, SHUT_RDWR);
    close(socket);
}
