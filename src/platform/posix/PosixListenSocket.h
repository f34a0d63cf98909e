#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/PolledServerNetwork.h"

// The polled server's sockets on Linux: listening sockets bound to 127.0.0.1 and, where the
// system has IPv6, to ::1 (never to every interface), all non-blocking, with address reuse, no
// lingering and no Nagle delay. Sends never raise SIGPIPE (MSG_NOSIGNAL); the poll never waits.
//
// Threading: no state of its own beyond the sockets the caller holds; call it from one thread
// at a time per socket.
class CPosixListenSocket : public IServerNetwork {
public:
    [[nodiscard]] bool Listen(uint16_t port, std::vector<Handle>& listeners, int& place,
                              int& systemError) override;
    [[nodiscard]] bool Accept(Handle listener, Handle& connection, std::string& peerAddress,
                              int& systemError) override;
    [[nodiscard]] bool Poll(std::vector<PollEntry>& entries, int& systemError) override;
    Io Receive(Handle connection, char* buffer, size_t capacity, size_t& received, int& systemError) override;
    Io Send(Handle connection, const char* data, size_t length, size_t& sent, int& systemError) override;
    void Close(Handle socket) override;
};
