#include "net/DebuggerLink.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kLengthBytes = 4;

} // namespace

CProcessCommunication::CProcessCommunication(IDebuggerChannelOpener* opener, Limits limits) : limits(limits) {
    if (opener) channel = opener->Open(kBufferName, kServerSignal, kClientSignal);
    // A buffer too small for a length, one byte and its NUL can carry nothing.
    if (channel && channel->Size() < kLengthBytes + 2) channel.reset();
}

void CProcessCommunication::OnReply(const uint8_t*, size_t) {}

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
    const size_t capacity = channel->Size() - kLengthBytes;
    // Text ends with its NUL; a longer message goes in pieces that each end with one, so that
    // every piece is a text of its own for the debugger.
    std::string_view text(data, length);
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::deque<std::string> pieces;
    do {
        const size_t take = std::min(text.size(), capacity - 1);
        pieces.emplace_back(std::string(text.substr(0, take)) + '\0');
        text.remove_prefix(take);
    } while (!text.empty());
    // Nothing overtakes what is already waiting.
    if (!outstanding && queue.empty()) {
        Write(pieces.front());
        pieces.pop_front();
    }
    for (std::string& piece : pieces)
        Enqueue(std::move(piece));
    return false;
}

void CProcessCommunication::Write(const std::string& message) {
    uint8_t* buffer = channel->Buffer();
    const uint32_t length = static_cast<uint32_t>(message.size());
    for (size_t i = 0; i < kLengthBytes; ++i)
        buffer[i] = static_cast<uint8_t>(length >> (8 * i));
    std::memcpy(buffer + kLengthBytes, message.data(), message.size());
    channel->SignalServer();
    outstanding = true;
}

bool CProcessCommunication::Poll() {
    if (!channel) return true;
    if (outstanding) {
        if (!channel->TakeClientSignal()) return false;
        const uint8_t* buffer = channel->Buffer();
        uint32_t length = 0;
        for (size_t i = 0; i < kLengthBytes; ++i)
            length |= static_cast<uint32_t>(buffer[i]) << (8 * i);
        // The debugger writes the length; the buffer's end bounds what is read.
        const size_t available = channel->Size() - kLengthBytes;
        OnReply(buffer + kLengthBytes, std::min<size_t>(length, available));
        outstanding = false;
        return false;
    }
    if (queue.empty()) return false;
    std::string message = std::move(queue.front());
    queue.pop_front();
    queuedBytes -= message.size();
    Write(message);
    return false;
}
