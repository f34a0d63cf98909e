#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// One outgoing TCP connection of the operating system, as the TCP client drives it. The client
// owns this interface; the platform layer implements it (POSIX sockets) and installs a factory.
//
// The system socket is always non-blocking: a client in blocking mode waits by polling in small
// sleeps, so that every wait stays under its time limit. Sending never raises SIGPIPE.
//
// Threads: one object belongs to one thread at a time (the engine uses it on the main thread
// only); the factory may be called from any thread. Nothing here keeps process-wide state.
class ITcpConnection {
public:
    enum class Io { DONE, WOULD_BLOCK, FAILED };

    virtual ~ITcpConnection() = default;

    // Resolves host and port (decimal text) for stream sockets of any family and keeps the
    // first address. True on failure, with the resolver's code in error.
    [[nodiscard]] virtual bool Resolve(const std::string& host, const std::string& port, int& error) = 0;
    virtual bool HasAddress() const = 0;
    // Forgets the resolved address.
    virtual void FreeAddress() = 0;
    // Creates the socket for the kept address, non-blocking, without lingering and with
    // Nagle's delay off. True on failure (error: the system's error number).
    [[nodiscard]] virtual bool Open(int& error) = 0;
    virtual bool IsOpen() const = 0;
    // Starts connecting to the kept address: DONE connected at once, WOULD_BLOCK in progress.
    virtual Io Connect(int& error) = 0;
    // Waits at most timeoutMs (0: only looks) until the socket can send (receive). 1 ready,
    // 0 not yet, -1 failure (error set).
    virtual int WaitWritable(int timeoutMs, int& error) = 0;
    virtual int WaitReadable(int timeoutMs, int& error) = 0;
    // The error that a connect in progress ended with; 0 when none.
    virtual int PendingError() = 0;
    // sent / received: the byte count of a DONE call; received 0 means the peer closed.
    virtual Io Send(const char* data, size_t length, size_t& sent, int& error) = 0;
    virtual Io Receive(char* buffer, size_t capacity, size_t& received, int& error) = 0;
    // Shuts down and closes the socket; the address stays.
    virtual void Close() = 0;
};

using TcpConnectionFactory = std::function<std::unique_ptr<ITcpConnection>()>;

// The process-wide factory, installed at start-up (and by tests). Without one, every client
// fails to create its socket.
void SetTcpConnectionFactory(TcpConnectionFactory factory);
std::unique_ptr<ITcpConnection> MakeTcpConnection();
