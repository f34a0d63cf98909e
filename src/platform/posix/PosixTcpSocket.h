#pragma once

#include <memory>
#include <string>

#include "net/TcpConnection.h"

struct addrinfo;

// The TCP client's connection over POSIX sockets: getaddrinfo, a non-blocking socket with
// SO_LINGER off and TCP_NODELAY on, poll for readiness, send with MSG_NOSIGNAL (a peer that
// went away is an EPIPE error, never a signal that ends the program).
//
// Threads: an object is used by one thread at a time; separate objects share nothing.
// getaddrinfo blocks the calling thread while a name is looked up (address literals and
// names in /etc/hosts answer at once).
class CPosixTcpSocket : public ITcpConnection {
public:
    CPosixTcpSocket() = default;
    ~CPosixTcpSocket() override;
    CPosixTcpSocket(const CPosixTcpSocket&) = delete;
    CPosixTcpSocket& operator=(const CPosixTcpSocket&) = delete;

    [[nodiscard]] bool Resolve(const std::string& host, const std::string& port, int& error) override;
    bool HasAddress() const override { return address != nullptr; }
    void FreeAddress() override;
    [[nodiscard]] bool Open(int& error) override;
    bool IsOpen() const override { return descriptor >= 0; }
    Io Connect(int& error) override;
    int WaitWritable(int timeoutMs, int& error) override;
    int WaitReadable(int timeoutMs, int& error) override;
    int PendingError() override;
    Io Send(const char* data, size_t length, size_t& sent, int& error) override;
    Io Receive(char* buffer, size_t capacity, size_t& received, int& error) override;
    void Close() override;

private:
    int Wait(short events, int timeoutMs, int& error);

    addrinfo* address = nullptr;
    int descriptor = -1;
};

// Installs the factory of these connections as the process-wide one.
void InstallPosixTcpConnections();
