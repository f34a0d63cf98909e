/*
 * Implements a TCP client over connections made by a process-wide factory, which
 * SetTcpConnectionFactory replaces under a mutex. CClientSocket creates its connection on the
 * first send, then resolves, opens and connects it, and sends its queued buffers. Its state moves
 * from 0 (connect not begun) to 1 (connect under way) to 2 (writable with no pending error), and
 * Receive requires 2. Non-blocking calls do what they can and return; blocking ones sleep a
 * millisecond between tries, and each try checks the StartTimeLimit deadline.
 */
#include "net/TcpClient.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Clock.h"

namespace {

std::mutex& FactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

TcpConnectionFactory& Factory() {
    static TcpConnectionFactory factory;
    return factory;
}

} // namespace

void SleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void SetTcpConnectionFactory(TcpConnectionFactory factory) {
    std::lock_guard lock(FactoryMutex());
    Factory() = std::move(factory);
}

std::unique_ptr<ITcpConnection> MakeTcpConnection() {
    std::lock_guard lock(FactoryMutex());
    // Returns null when no factory is set, which SendPending reports as ERROR_SOCKET.
    return Factory() ? Factory()() : nullptr;
}

CClientSocket::CClientSocket(std::string host, uint16_t port) : host(std::move(host)), port(port) {}

CClientSocket::~CClientSocket() { Close(); }

bool CClientSocket::Send(std::vector<char> buffer) {
    sendQueue.push_back(std::move(buffer));
    return SendPending();
}

// A timeLimit of 0 leaves deadline at 0, which TimeLimitPassed treats as no limit.
void CClientSocket::StartTimeLimit() { deadline = timeLimit == 0 ? 0 : GetTimeMs() + timeLimit; }

bool CClientSocket::TimeLimitPassed() {
    if (deadline == 0 || GetTimeMs() < deadline) return false;
    // Fail closes the connection, so a passed deadline also ends the connection.
    return Fail(ERROR_TIME_LIMIT, 0);
}

bool CClientSocket::Fail(int32_t kind, int32_t error) {
    errorKind = kind;
    systemError = error;
    Close();
    return true;
}

void CClientSocket::SetEndpoint(std::string newHost, uint16_t newPort) {
    host = std::move(newHost);
    port = newPort;
}

bool CClientSocket::SendPending() {
    int error = 0;
    // The connection object outlives Close, which frees its address. A later send therefore
    // re-resolves the host and reopens the socket.
    if (!connection) connection = MakeTcpConnection();
    if (!connection) return Fail(ERROR_SOCKET, 0);
    if (!connection->HasAddress() && connection->Resolve(host, std::to_string(port), error))
        return Fail(ERROR_RESOLVE, error);
    if (!connection->IsOpen()) {
        if (connection->Open(error)) return Fail(ERROR_SOCKET, error);
        // A freshly opened socket must connect again, whatever state the previous one reached.
        state = 0;
    }
    if (state == 0) {
        switch (connection->Connect(error)) {
        case ITcpConnection::Io::DONE: state = 1; break;
        case ITcpConnection::Io::WOULD_BLOCK:
            state = 1;
            // In non-blocking mode the call returns here, and a later SendPending goes on to wait
            // for writability.
            if (nonBlocking) return false;
            break;
        case ITcpConnection::Io::FAILED: return Fail(ERROR_CONNECT, error);
        }
    }
    while (!sendQueue.empty()) {
        if (TimeLimitPassed()) return true;
        const int writable = connection->WaitWritable(0, error);
        if (writable < 0) return Fail(ERROR_SELECT_SEND, error);
        if (writable > 0) {
            // A refused connect also wakes the writer: its pending error tells it apart.
            if (state == 1) {
                const int pending = connection->PendingError();
                if (pending != 0) return Fail(ERROR_PENDING_CONNECT, pending);
            }
            state = 2;
            std::vector<char>& front = sendQueue.front();
            size_t sent = 0;
            const auto io =
                connection->Send(front.data() + sentOfFront, front.size() - sentOfFront, sent, error);
            if (io == ITcpConnection::Io::FAILED) return Fail(ERROR_SEND, error);
            sentOfFront += uint32_t(sent);
            if (sentOfFront >= front.size()) {
                sendQueue.pop_front();
                sentOfFront = 0;
                continue;
            }
        } else if (state == 1) {
            const int pending = connection->PendingError();
            if (pending != 0) return Fail(ERROR_PENDING_CONNECT, pending);
        }
        // A partial send or a socket not yet writable ends a non-blocking call; the blocking path
        // sleeps and retries.
        if (nonBlocking) return false;
        SleepOneMillisecond();
    }
    return false;
}

bool CClientSocket::Receive(std::vector<char>& out) {
    out.clear();
    // Not being connected is reported without closing the socket or checking the time limit.
    if (state != 2) {
        errorKind = ERROR_NOT_CONNECTED;
        systemError = 0;
        return true;
    }
    int error = 0;
    std::vector<char> buffer(receiveSize);
    for (;;) {
        if (TimeLimitPassed()) return true;
        if (!nonBlocking) {
            // Blocking reads wait briefly for data and recheck the deadline between waits.
            const int readable = connection->WaitReadable(1, error);
            if (readable < 0) return Fail(ERROR_SELECT_RECEIVE, error);
            if (readable == 0) continue;
        }
        size_t received = 0;
        switch (connection->Receive(buffer.data(), buffer.size(), received, error)) {
        case ITcpConnection::Io::DONE:
            // Zero bytes means the peer closed: the socket is closed, out is empty and errorKind
            // is left as it was.
            if (received == 0) {
                Close();
                return false;
            }
            // A receive that filled the buffer doubles its size for the next one, capped at
            // kMaxReceiveSize: a full 4096-byte receive makes the next buffer 8192.
            if (received == receiveSize && receiveSize < kMaxReceiveSize)
                receiveSize = std::min(receiveSize * 2, kMaxReceiveSize);
            buffer.resize(received);
            out = std::move(buffer);
            return false;
        case ITcpConnection::Io::WOULD_BLOCK:
            // In non-blocking mode, no data yet is not a failure: out stays empty and errorKind is
            // set to NO_DATA_YET.
            if (nonBlocking) {
                errorKind = NO_DATA_YET;
                systemError = 0;
                return false;
            }
            SleepOneMillisecond();
            break;
        case ITcpConnection::Io::FAILED: return Fail(ERROR_RECEIVE, error);
        }
    }
}

void CClientSocket::Close() {
    if (connection) {
        connection->Close();
        connection->FreeAddress();
    }
    state = 0;
}

uint32_t CClientSocket::PendingSendBytes() const {
    uint64_t total = 0;
    for (const auto& buffer : sendQueue)
        total += buffer.size();
    // The sum is kept in 64 bits and clamped, so a queue larger than 32 bits can count reports
    // UINT32_MAX.
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

void CClientSocket::SetNonBlocking() { nonBlocking = true; }
