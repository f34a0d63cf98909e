#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/PolledServerNetwork.h"

// A TCP server with no thread of its own: the frame calls CServerSocket::Update, which listens
// (on loopback only), accepts at most one connection, reads what has arrived (in receives of at
// most 4095 bytes, up to a bound per connection and call, so that a fast peer's request comes
// in a few frames and no peer holds a frame long) and sends what is queued, never waiting.
// Each connection is an actor made by a factory, so that the protocol lives in the actor
// classes (net/HttpServer.h).
//
// Peers that are not on this machine are refused at once; connections that stay idle too long
// are closed, and so are connections beyond a fixed count, so that no peer can hold the server.
// Nor can a peer hold it by sending slowly: a connection that waits for a request gets a few
// seconds for its head, however steadily its bytes trickle in, and for a body as many seconds
// again and more, as its length asks of a peer that sends at a modest speed. An actor may stop
// reading (while the answers it queued wait for the peer), which leaves the rest in the
// system's buffers and makes a peer that sends without reading wait in turn.
//
// Threading: one thread at a time (the frame's update); nothing here locks.

class CActor {
public:
    static constexpr size_t kReceiveCapacity = 4096;

    CActor(IServerNetwork& network, IServerNetwork::Handle socket, std::string peerAddress);
    virtual ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // The bytes of one receive; true asks the server to close and delete the connection. The
    // base actor echoes them.
    [[nodiscard]] virtual bool OnReceive(const char* data, size_t length);
    // Asked before every poll; true closes and deletes the connection.
    virtual bool ShouldClose() { return false; }
    // Asked before every poll: false, and the server reads nothing of this connection for now.
    virtual bool WantsInput() { return true; }
    // After each send of the queue: an actor that held input back may go on with it.
    virtual void Resume() {}
    // True while the actor waits for the peer's next request (and has nothing to send): the
    // server closes the connection once this has held for Limits::requestMs.
    virtual bool AwaitsRequest() { return false; }
    // While a request's head has come whole and its body has not: the body's length, for the
    // server to give the body its time. 0 otherwise.
    virtual uint64_t AwaitedBodyBytes() { return 0; }

    // Sends what the socket takes of the queue. True on a send failure (the socket is then
    // closed).
    [[nodiscard]] bool FlushSend();
    void CloseSocket();
    void Queue(std::string bytes);

    const std::string& PeerAddress() const { return peerAddress; }
    IServerNetwork::Handle Socket() const { return handle; }
    bool HasQueuedBytes() const { return !sendQueue.empty(); }
    // Bytes queued and not yet sent.
    size_t QueuedBytes() const { return queuedBytes - sendOffset; }
    int ErrorPlace() const { return errorPlace; }
    int SystemError() const { return systemError; }
    char* ReceiveBuffer() { return receiveBuffer; }
    void RecordFailure(int place, int error) {
        errorPlace = place;
        systemError = error;
    }
    // The time of the last byte in or out, for the idle limit.
    uint64_t lastActivity = 0;
    // Whether AwaitsRequest held, as the server last saw it, and when the request must be whole
    // (the head's time, then the body's, once its length was known).
    bool awaiting = false;
    bool bodyTimed = false;
    uint64_t requestDeadline = 0;

private:
    IServerNetwork& network;
    std::string peerAddress;
    int errorPlace = 0;
    int systemError = 0;
    IServerNetwork::Handle handle;
    char receiveBuffer[kReceiveCapacity] = {};
    size_t sendOffset = 0;
    size_t queuedBytes = 0;
    std::deque<std::string> sendQueue;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> Create(IServerNetwork& network, IServerNetwork::Handle socket,
                                           const std::string& peerAddress);
};

// True for a numeric address of this machine's loopback: 127.0.0.0/8, ::1 and 127.x mapped
// into IPv6.
bool IsLoopbackAddress(const std::string& address);

class CServerSocket {
public:
    struct Limits {
        // Sockets polled per call, listening sockets included.
        size_t pollLimit = 64;
        // Open connections at most; one more is closed as soon as it is accepted.
        size_t maxConnections = 32;
        // A connection with no byte in or out for this long is closed.
        uint64_t idleMs = 30000;
        // A connection that waits this long for a request's head to come whole is closed, even
        // while its bytes come one by one (CActor::AwaitsRequest); a body has this long again
        // and the time its length takes at bodyBytesPerSecond.
        uint64_t requestMs = 5000;
        // A local client sends far faster; a peer slower than this holds a connection.
        uint64_t bodyBytesPerSecond = 256 << 10;
        // Bytes read of one connection in one call at most.
        size_t receiveBytesPerUpdate = 256 << 10;
    };

    CServerSocket(std::shared_ptr<IServerNetwork> network, std::shared_ptr<CActorFactory> factory,
                  uint16_t port, Limits limits);
    CServerSocket(std::shared_ptr<IServerNetwork> network, std::shared_ptr<CActorFactory> factory,
                  uint16_t port)
        : CServerSocket(std::move(network), std::move(factory), port, Limits{}) {}
    virtual ~CServerSocket();
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;

    // One polling step at `now` (monotonic milliseconds). True when nothing was ready or a step
    // failed (the failure is recorded); callers ignore it.
    [[nodiscard]] bool Update(uint64_t now);
    void Close();

    uint16_t Port() const { return port; }
    int ErrorPlace() const { return errorPlace; }
    int SystemError() const { return systemError; }
    size_t ConnectionCount() const { return actors.size(); }
    bool IsListening() const { return !listeners.empty(); }

private:
    bool Fail(int place, int error);
    void Drop(std::map<IServerNetwork::Handle, std::unique_ptr<CActor>>::iterator& it);
    void AcceptOne(IServerNetwork::Handle listener, uint64_t now);
    // Sets the time by which the request the actor waits for must be whole.
    void TrackRequest(CActor& actor, uint64_t now) const;
    // Reads what the connection holds, up to the bound of one call. True when the connection is
    // to go (closed, failed, or its actor asked).
    [[nodiscard]] bool ReadFrom(IServerNetwork::Handle handle, CActor& actor, uint64_t now);

    std::shared_ptr<IServerNetwork> network;
    std::shared_ptr<CActorFactory> factory;
    uint16_t port;
    Limits limits;
    std::vector<IServerNetwork::Handle> listeners;
    bool listenFailed = false;
    int errorPlace = 0;
    int systemError = 0;
    std::map<IServerNetwork::Handle, std::unique_ptr<CActor>> actors;
};
