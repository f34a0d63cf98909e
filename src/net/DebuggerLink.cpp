#include "net/DebuggerLink.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/LittleEndian.h"

namespace {

// The length before each piece: a little-endian uint32.
constexpr size_t kLengthBytes = 4;

// The text (without its own NUL) in pieces of at most `capacity` bytes, each ended by a NUL, so
// that every piece is a text of its own for the debugger.
std::deque<std::string> CutText(std::string_view text, size_t capacity) {
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::deque<std::string> pieces;
    do {
        const size_t take = std::min(text.size(), capacity - 1);
        pieces.emplace_back(std::string(text.substr(0, take)) + '\0');
        text.remove_prefix(take);
    } while (!text.empty());
    return pieces;
}

} // namespace

CProcessCommunication::CProcessCommunication(IDebuggerChannelOpener* opener, Limits limits) : limits(limits) {
    if (opener) channel = opener->Open(kBufferName, kServerSignal, kClientSignal);
    if (channel) (void)Capacity();
}

void CProcessCommunication::OnReply(const uint8_t*, size_t) {}

void CProcessCommunication::Disconnect() {
    channel.reset();
    outstanding = false;
    queue.clear();
    queuedBytes = 0;
}

size_t CProcessCommunication::Capacity() {
    const size_t size = channel->Size();
    // A buffer too small for a length, one byte and its NUL can carry nothing.
    if (size < kLengthBytes + 2) {
        Disconnect();
        return 0;
    }
    return size - kLengthBytes;
}

void CProcessCommunication::Enqueue(std::string message) {
    queuedBytes += message.size();
    queue.push_back(std::move(message));
    // A debugger that stopped answering must not make the engine hold every later frame's log.
    while (queuedBytes > limits.maxQueuedBytes && queue.size() > 1) {
        queuedBytes -= queue.front().size();
        queue.pop_front();
        ++dropped;
    }
}

bool CProcessCommunication::Send(const char* data, size_t length) {
    if (!channel) return true;
    const size_t capacity = Capacity();
    if (capacity == 0) return true;
    std::deque<std::string> pieces = CutText(std::string_view(data, length), capacity);
    // Nothing overtakes what is already waiting.
    const bool now = !outstanding && queue.empty();
    std::string first;
    if (now) {
        first = std::move(pieces.front());
        pieces.pop_front();
    }
    for (std::string& piece : pieces)
        Enqueue(std::move(piece));
    return now && Write(std::move(first));
}

bool CProcessCommunication::Write(std::string piece) {
    const size_t capacity = Capacity();
    if (capacity == 0) return true;
    if (piece.size() > capacity) {
        // Cut for a larger buffer than the debugger has now: the rest waits before all else.
        std::deque<std::string> pieces = CutText(piece, capacity);
        piece = std::move(pieces.front());
        pieces.pop_front();
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            queuedBytes += it->size();
            queue.push_front(std::move(*it));
        }
    }
    std::vector<uint8_t> bytes(kLengthBytes + piece.size());
    const uint32_t length = static_cast<uint32_t>(piece.size());
    WriteLe32(bytes.data(), length);
    std::copy(piece.begin(), piece.end(), bytes.begin() + kLengthBytes);
    // The buffer may have shrunk since it was measured.
    if (channel->Write(0, bytes.data(), bytes.size())) {
        Disconnect();
        return true;
    }
    channel->SignalServer();
    outstanding = true;
    return false;
}

bool CProcessCommunication::Poll() {
    if (!channel) return true;
    if (outstanding) {
        if (!channel->TakeClientSignal()) return false;
        outstanding = false;
        const size_t size = channel->Size();
        uint8_t lengthBytes[kLengthBytes] = {};
        if (size < kLengthBytes || channel->Read(0, lengthBytes, kLengthBytes)) {
            Disconnect();
            return true;
        }
        const uint32_t length = ReadLe32(lengthBytes);
        // The debugger writes the length; the buffer's end and the limit bound what is read.
        std::vector<uint8_t> reply(std::min({size_t{length}, size - kLengthBytes, limits.maxReplyBytes}));
        if (channel->Read(kLengthBytes, reply.data(), reply.size())) {
            Disconnect();
            return true;
        }
        OnReply(reply.data(), reply.size());
        return false;
    }
    if (queue.empty()) return false;
    std::string message = std::move(queue.front());
    queue.pop_front();
    queuedBytes -= message.size();
    return Write(std::move(message));
}
