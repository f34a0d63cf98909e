#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/TcpConnection.h"

// The engine's TCP client: one outgoing connection to a host and port, a queue of buffers to
// send, and a receive call that returns what has arrived. In blocking mode calls wait (in 1 ms
// steps); in non-blocking mode each call makes one attempt and returns, so that the engine can
// poll once per frame. Every wait ends at the time limit, when one is running.
//
// Failures record an error kind (the numbers below) and the system's error, close the socket
// and return true. A closed socket is opened again, and its host resolved again, by the next
// SendPending. The send queue survives a close.
//
// Main thread only (or one thread at a time); no locks.
class CClientSocket {
public:
    enum ErrorKind : int32_t {
        ERROR_RESOLVE = 117,
        ERROR_SOCKET = 162,
        ERROR_CONNECT = 213,
        ERROR_SELECT_SEND = 281,
        ERROR_PENDING_CONNECT = 302,
        ERROR_SEND = 330,
        ERROR_NOT_CONNECTED = 371,
        ERROR_SELECT_RECEIVE = 423,
        // Not a failure: nothing has arrived yet (non-blocking mode).
        NO_DATA_YET = 454,
        ERROR_RECEIVE = 465,
        // The request's time limit passed before it was done.
        ERROR_TIME_LIMIT = 540,
    };
    static constexpr uint32_t kFirstReceiveSize = 4095;
    // A fast peer doubles the receive buffer up to this size and no further.
    static constexpr uint32_t kMaxReceiveSize = kFirstReceiveSize << 8;

    CClientSocket(std::string host, uint16_t port);
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Queues the buffer, then SendPending. True on failure.
    [[nodiscard]] bool Send(std::vector<char> buffer);
    // Connects when needed and sends what is queued (non-blocking: as much as goes now).
    [[nodiscard]] bool SendPending();
    // What has arrived: out holds the bytes (empty when nothing came: then the error kind is
    // NO_DATA_YET, or the peer closed and the socket is closed now). True on failure.
    [[nodiscard]] bool Receive(std::vector<char>& out);
    void Close();
    // The queued bytes, the front buffer counted whole.
    uint32_t PendingSendBytes() const;
    void SetNonBlocking();
    bool IsNonBlocking() const { return nonBlocking; }

    // 0 not connected, 1 connect in progress, 2 connected.
    int32_t ConnectionState() const { return state; }
    int32_t ErrorKind() const { return errorKind; }
    int32_t SystemError() const { return systemError; }
    uint32_t ReceiveSize() const { return receiveSize; }
    const std::string& Host() const { return host; }
    uint16_t Port() const { return port; }

    // The time limit of what follows StartTimeLimit: milliseconds, 0 for none.
    void SetTimeLimit(uint64_t milliseconds) { timeLimit = milliseconds; }
    uint64_t TimeLimit() const { return timeLimit; }
    // Starts the clock of the time limit (a request starts).
    void StartTimeLimit();

protected:
    // Records a failure and closes; returns true for the caller to return.
    bool Fail(int32_t kind, int32_t error);
    // True, with ERROR_TIME_LIMIT recorded, once the running time limit has passed.
    bool TimeLimitPassed();
    void SetEndpoint(std::string newHost, uint16_t newPort);

private:
    std::string host;
    uint16_t port;
    int32_t errorKind = 0;
    int32_t systemError = 0;
    std::unique_ptr<ITcpConnection> connection;
    int32_t state = 0;
    bool nonBlocking = false;
    std::deque<std::vector<char>> sendQueue;
    uint32_t sentOfFront = 0;
    uint32_t receiveSize = kFirstReceiveSize;
    uint64_t timeLimit = 0;
    uint64_t deadline = 0;
};

// The pause between two polls of a blocking wait on a peer.
void SleepOneMillisecond();
