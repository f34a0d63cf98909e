/*
 * Drives a frame-polled server. Update opens the listeners lazily and drops actors that asked to
 * close or outran their idle or request time. It then polls listeners and actors together, accepts
 * at most one connection, and reads and afterwards flushes each ready actor in handle order. The
 * server owns its actors in a map keyed by socket handle. It rearms each actor's request deadline
 * through TrackRequest after an accept, a read or a flush.
 */
#include "net/PolledServer.h"

#include <utility>

CActor::CActor(IServerNetwork& network, IServerNetwork::Handle socket, std::string peerAddress)
    : network(network), peerAddress(std::move(peerAddress)), handle(socket) {}

CActor::~CActor() { CloseSocket(); }

// Queues a copy of the received bytes; returning false keeps the connection.
bool CActor::OnReceive(const char* data, size_t length) {
    Queue(std::string(data, length));
    return false;
}

// An empty string adds nothing and stays out of the queue, so HasQueuedBytes and FlushSend never
// see an empty front.
void CActor::Queue(std::string bytes) {
    queuedBytes += bytes.size();
    if (!bytes.empty()) sendQueue.push_back(std::move(bytes));
}

// A partial send keeps its place in sendOffset. With a 10-byte front and 4 bytes sent, QueuedBytes
// reports 6. Once all 10 are sent, the string is popped and its whole size leaves queuedBytes.
bool CActor::FlushSend() {
    while (!sendQueue.empty()) {
        const std::string& front = sendQueue.front();
        size_t sent = 0;
        int error = 0;
        const IServerNetwork::Io io =
            network.Send(handle, front.data() + sendOffset, front.size() - sendOffset, sent, error);
        if (io == IServerNetwork::Io::WOULD_BLOCK) return false;
        if (io != IServerNetwork::Io::DATA) {
            RecordFailure(IServerNetwork::PLACE_SEND, error);
            CloseSocket();
            return true;
        }
        sendOffset += sent;
        if (sendOffset < front.size()) return false;
        queuedBytes -= front.size();
        sendQueue.pop_front();
        sendOffset = 0;
    }
    return false;
}

void CActor::CloseSocket() {
    // Setting kInvalid makes a second close, such as the one from the destructor, do nothing.
    if (handle == IServerNetwork::kInvalid) return;
    network.Close(handle);
    handle = IServerNetwork::kInvalid;
}

std::unique_ptr<CActor> CActorFactory::Create(IServerNetwork& network, IServerNetwork::Handle socket,
                                              const std::string& peerAddress) {
    return std::make_unique<CActor>(network, socket, peerAddress);
}

bool IsLoopbackAddress(const std::string& address) {
    if (address == "::1") return true;
    std::string v4 = address;
    constexpr std::string_view kMapped = "::ffff:";
    if (v4.size() > kMapped.size() && v4.compare(0, kMapped.size(), kMapped) == 0)
        v4 = v4.substr(kMapped.size());
    // Four decimal parts, the first 127.
    int parts = 0;
    size_t at = 0;
    while (at <= v4.size()) {
        size_t end = v4.find('.', at);
        if (end == std::string::npos) end = v4.size();
        const std::string part = v4.substr(at, end - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        if (std::stoi(part) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

CServerSocket::CServerSocket(std::shared_ptr<IServerNetwork> network, std::shared_ptr<CActorFactory> factory,
                             uint16_t port, Limits limits)
    : network(std::move(network)), factory(std::move(factory)), port(port), limits(limits) {}

CServerSocket::~CServerSocket() { Close(); }

void CServerSocket::Close() {
    actors.clear();
    for (IServerNetwork::Handle listener : listeners)
        network->Close(listener);
    listeners.clear();
}

bool CServerSocket::Fail(int place, int error) {
    errorPlace = place;
    systemError = error;
    return true;
}

// Erasing destroys the actor, whose destructor closes its socket, and moves the iterator on to the
// next actor.
void CServerSocket::Drop(std::map<IServerNetwork::Handle, std::unique_ptr<CActor>>::iterator& it) {
    it = actors.erase(it);
}

void CServerSocket::AcceptOne(IServerNetwork::Handle listener, uint64_t now) {
    IServerNetwork::Handle connection = IServerNetwork::kInvalid;
    std::string peer;
    int error = 0;
    if (network->Accept(listener, connection, peer, error)) {
        Fail(IServerNetwork::PLACE_ACCEPT, error);
        return;
    }
    // Only this machine may talk to the server: it runs posted code and reads the game's state.
    // Past the connection limit the newcomer goes, not a connection that is being served.
    if (!IsLoopbackAddress(peer) || actors.size() >= limits.maxConnections || actors.count(connection) != 0) {
        network->Close(connection);
        return;
    }
    // An actor that awaits a request from its first moment is timed from the accept, not from its
    // first read.
    std::unique_ptr<CActor> actor = factory->Create(*network, connection, peer);
    actor->lastActivity = now;
    TrackRequest(*actor, now);
    actors.emplace(connection, std::move(actor));
}

// Deadlines are set only on a change: the head's when awaiting begins, the body's when a length
// first appears. With requestMs 5000, a 1048576-byte body at 262144 bytes per second gives now +
// 9000. A rate of 0 counts as 1.
void CServerSocket::TrackRequest(CActor& actor, uint64_t now) const {
    const bool awaiting = actor.AwaitsRequest();
    // The time runs from when the actor began to wait, not from the last byte: a peer that sends
    // a byte at a time is no less a peer that holds a connection.
    if (awaiting && !actor.awaiting) actor.requestDeadline = now + limits.requestMs;
    const uint64_t body = awaiting ? actor.AwaitedBodyBytes() : 0;
    if (body > 0 && !actor.bodyTimed) {
        const uint64_t rate = limits.bodyBytesPerSecond > 0 ? limits.bodyBytesPerSecond : 1;
        actor.requestDeadline = now + limits.requestMs + body * 1000 / rate;
    }
    actor.bodyTimed = body > 0;
    actor.awaiting = awaiting;
}

bool CServerSocket::ReadFrom(IServerNetwork::Handle handle, CActor& actor, uint64_t now) {
    size_t total = 0;
    // Stops on would-block, a short receive, the per-call bound or an actor refusing input. The
    // default 256 KiB bound allows at most 65 full receives of 4095 bytes.
    do {
        char* buffer = actor.ReceiveBuffer();
        size_t received = 0;
        int receiveError = 0;
        const IServerNetwork::Io io =
            network->Receive(handle, buffer, CActor::kReceiveCapacity - 1, received, receiveError);
        if (io == IServerNetwork::Io::WOULD_BLOCK) break;
        if (io == IServerNetwork::Io::CLOSED) return true;
        if (io == IServerNetwork::Io::FAILED) {
            actor.RecordFailure(IServerNetwork::PLACE_RECEIVE, receiveError);
            return true;
        }
        // The receive asked for one byte less than the buffer holds, so the terminating zero
        // always fits.
        buffer[received] = '\0';
        actor.lastActivity = now;
        if (actor.OnReceive(buffer, received)) return true;
        total += received;
        // A receive that did not fill the buffer took what there was.
        if (received < CActor::kReceiveCapacity - 1) break;
    } while (total < limits.receiveBytesPerUpdate && actor.WantsInput());
    TrackRequest(actor, now);
    return false;
}

bool CServerSocket::Update(uint64_t now) {
    if (listeners.empty()) {
        // A port that cannot be had stays refused: trying again every frame would only fail again.
        if (listenFailed) return true;
        int place = 0;
        int error = 0;
        if (network->Listen(port, listeners, place, error)) {
            listenFailed = true;
            listeners.clear();
            return Fail(place, error);
        }
    }

    std::vector<IServerNetwork::PollEntry> entries;
    for (IServerNetwork::Handle listener : listeners)
        entries.push_back({listener, false, false, false});
    std::vector<bool> reading;
    // Expired actors go before polling and take no poll slot; the request deadline counts only
    // while the actor awaits a request.
    for (auto it = actors.begin(); it != actors.end();) {
        CActor& actor = *it->second;
        if (actor.ShouldClose() || now - actor.lastActivity >= limits.idleMs ||
            (actor.awaiting && now >= actor.requestDeadline)) {
            Drop(it);
            continue;
        }
        // Actors past pollLimit stay open but are not polled this call. The reading vector keeps
        // one flag per polled actor, in entry order.
        if (entries.size() < limits.pollLimit) {
            entries.push_back({it->first, actor.HasQueuedBytes(), false, false});
            reading.push_back(actor.WantsInput());
        }
        ++it;
    }
    int error = 0;
    if (network->Poll(entries, error)) return Fail(IServerNetwork::PLACE_POLL, error);
    // What an actor does not want stays in the system's buffers until it does.
    for (size_t i = listeners.size(); i < entries.size(); ++i)
        entries[i].readable = entries[i].readable && reading[i - listeners.size()];
    size_t ready = 0;
    for (const IServerNetwork::PollEntry& entry : entries)
        ready += (entry.readable ? 1 : 0) + (entry.writable ? 1 : 0);
    if (ready == 0) return true;

    // Only the first readable listener accepts; the others wait for a later poll.
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (!entries[i].readable) continue;
        --ready;
        AcceptOne(listeners[i], now);
        break;
    }

    // Entries of actors in handle order, as the map holds them; a new actor is not among them.
    std::map<IServerNetwork::Handle, const IServerNetwork::PollEntry*> byHandle;
    for (size_t i = listeners.size(); i < entries.size(); ++i)
        byHandle[entries[i].handle] = &entries[i];

    // Reads run before sends. An actor that had bytes queued before the poll therefore also sends
    // what it queued while reading.
    for (auto it = actors.begin(); it != actors.end() && ready > 0;) {
        const auto found = byHandle.find(it->first);
        if (found == byHandle.end() || !found->second->readable) {
            ++it;
            continue;
        }
        --ready;
        if (ReadFrom(it->first, *it->second, now)) {
            Drop(it);
            continue;
        }
        ++it;
    }

    for (auto it = actors.begin(); it != actors.end() && ready > 0;) {
        const auto found = byHandle.find(it->first);
        if (found == byHandle.end() || !found->second->writable) {
            ++it;
            continue;
        }
        --ready;
        CActor& actor = *it->second;
        actor.lastActivity = now;
        if (actor.FlushSend()) {
            Drop(it);
            continue;
        }
        // Sending may change whether the actor awaits a request, so the deadline is rearmed after
        // Resume.
        actor.Resume();
        TrackRequest(actor, now);
        ++it;
    }
    return false;
}
