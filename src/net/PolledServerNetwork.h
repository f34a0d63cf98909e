#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the polled server needs of the system's sockets. The server (net/PolledServer.h) is its
// user and owns this interface; the platform implements it over non-blocking sockets, tests
// over memory.
//
// Threading: one server calls it from one thread at a time (the frame's update); nothing here
// blocks or waits.
class IServerNetwork {
public:
    using Handle = int;
    static constexpr Handle kInvalid = -1;

    // The failure places the server records, and which call they come from.
    enum Place : int {
        PLACE_NONE = 0,
        PLACE_RECEIVE = 72,
        PLACE_SEND = 100,
        PLACE_LOOKUP = 191,
        PLACE_SOCKET = 201,
        PLACE_BIND = 238,
        PLACE_LISTEN = 244,
        PLACE_POLL = 282,
        PLACE_ACCEPT = 299,
    };

    enum class Io { DATA, CLOSED, WOULD_BLOCK, FAILED };

    struct PollEntry {
        Handle handle = kInvalid;
        bool wantWrite = false;
        bool readable = false;
        bool writable = false;
    };

    virtual ~IServerNetwork() = default;

    // Listening sockets on the loopback addresses only (IPv4, and IPv6 where the system has it)
    // at `port`, non-blocking, without the Nagle delay. True on failure, with the failing step
    // and the system's error code; sockets already made are then closed.
    [[nodiscard]] virtual bool Listen(uint16_t port, std::vector<Handle>& listeners, int& place,
                                      int& systemError) = 0;
    // One pending connection of `listener`, non-blocking, with its peer's numeric address. True
    // on failure (nothing pending included).
    [[nodiscard]] virtual bool Accept(Handle listener, Handle& connection, std::string& peerAddress,
                                      int& systemError) = 0;
    // Fills readable and writable (writable asked only with wantWrite) without waiting. True on
    // failure.
    [[nodiscard]] virtual bool Poll(std::vector<PollEntry>& entries, int& systemError) = 0;
    virtual Io Receive(Handle connection, char* buffer, size_t capacity, size_t& received,
                       int& systemError) = 0;
    virtual Io Send(Handle connection, const char* data, size_t length, size_t& sent, int& systemError) = 0;
    // Shuts both directions down and closes the socket.
    virtual void Close(Handle socket) = 0;
};
