/*
 * Carries one TCP connection over a non-blocking POSIX socket. Resolve stores the getaddrinfo
 * list, owned until FreeAddress or destruction. Open makes a socket for its first entry. Connect
 * starts the connection, and the caller waits for writability and then reads PendingError. Send
 * and Receive never block and report WOULD_BLOCK instead. Bool results are true on failure, and
 * errors come back through `error`.
 */
#include "platform/posix/PosixTcpSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

CPosixTcpSocket::~CPosixTcpSocket() {
    Close();
    FreeAddress();
}

bool CPosixTcpSocket::Resolve(const std::string& host, const std::string& port, int& error) {
    FreeAddress();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    error = getaddrinfo(host.c_str(), port.c_str(), &hints, &address);
    if (error == 0 && address != nullptr) return false;
    // The error is a getaddrinfo EAI code, except EAI_SYSTEM, which is replaced by the errno
    // behind it, so callers get either kind.
    if (error == EAI_SYSTEM) error = errno;
    address = nullptr;
    return true;
}

void CPosixTcpSocket::FreeAddress() {
    if (address != nullptr) freeaddrinfo(address);
    address = nullptr;
}

bool CPosixTcpSocket::Open(int& error) {
    Close();
    if (address == nullptr) {
        error = EDESTADDRREQ;
        return true;
    }
    // Only the first resolved address is tried.
    descriptor =
        socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (descriptor < 0) {
        error = errno;
        return true;
    }
    // SO_LINGER with l_onoff zero keeps close from waiting for unsent data. TCP_NODELAY sends
    // small writes at once. Failures of either are ignored.
    const linger off{0, 0};
    (void)setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    const int on = 1;
    (void)setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return false;
}

ITcpConnection::Io CPosixTcpSocket::Connect(int& error) {
    if (descriptor < 0 || address == nullptr) {
        error = EBADF;
        return Io::FAILED;
    }
    if (connect(descriptor, address->ai_addr, address->ai_addrlen) == 0) return Io::DONE;
    // On a non-blocking socket the connection goes on in the background. The caller waits
    // writable, and PendingError then tells success (0) or the failure.
    if (errno == EINPROGRESS || errno == EINTR) return Io::WOULD_BLOCK;
    error = errno;
    return Io::FAILED;
}

int CPosixTcpSocket::Wait(short events, int timeoutMs, int& error) {
    if (descriptor < 0) {
        error = EBADF;
        return -1;
    }
    pollfd entry{descriptor, events, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) return 0;
        error = errno;
        return -1;
    }
    // An error or a hang-up counts as ready: the next call reports it.
    return ready > 0 ? 1 : 0;
}

int CPosixTcpSocket::WaitWritable(int timeoutMs, int& error) { return Wait(POLLOUT, timeoutMs, error); }
int CPosixTcpSocket::WaitReadable(int timeoutMs, int& error) { return Wait(POLLIN, timeoutMs, error); }

int CPosixTcpSocket::PendingError() {
    int value = 0;
    socklen_t size = sizeof value;
    // Reading SO_ERROR also clears it.
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &value, &size) != 0) return errno;
    return value;
}

ITcpConnection::Io CPosixTcpSocket::Send(const char* data, size_t length, size_t& sent, int& error) {
    sent = 0;
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
    const ssize_t count = send(descriptor, data, length, MSG_NOSIGNAL);
    if (count >= 0) {
        sent = size_t(count);
        return Io::DONE;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::WOULD_BLOCK;
    error = errno;
    return Io::FAILED;
}

ITcpConnection::Io CPosixTcpSocket::Receive(char* buffer, size_t capacity, size_t& received, int& error) {
    received = 0;
    const ssize_t count = recv(descriptor, buffer, capacity, 0);
    // A count of 0 with capacity above zero is the peer's orderly close, reported as DONE with
    // nothing received.
    if (count >= 0) {
        received = size_t(count);
        return Io::DONE;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::WOULD_BLOCK;
    error = errno;
    return Io::FAILED;
}

void CPosixTcpSocket::Close() {
    if (descriptor < 0) return;
    // shutdown ends both directions before the descriptor is released. Calling Close again does
    // nothing, since the descriptor is set to -1.
    shutdown(descriptor, SHUT_RDWR);
    close(descriptor);
    descriptor = -1;
}

void InstallPosixTcpConnections() {
    SetTcpConnectionFactory([] { return std::make_unique<CPosixTcpSocket>(); });
}
