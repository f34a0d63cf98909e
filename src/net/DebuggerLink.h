#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/DebuggerLinkChannel.h"

// The link to an external debugger in debug mode 2: the engine writes one message at a time
// into the debugger's shared buffer (a little-endian u32 length, then the bytes) and signals
// it; the next message waits until the debugger has signalled its reply. The engine sends each
// frame's log text this way and "EXIT" when it goes.
//
// Bounded both ways: a message longer than the buffer holds is sent in pieces, each ended by
// its own NUL; of a reply no more is read than its length, the buffer and a byte limit allow
// (a debugger that grew its buffer to a gigabyte and wrote a length of 4 GB costs the limit);
// while the debugger does not answer, queued messages are kept up to a byte limit, beyond which
// the oldest go. The buffer is
// measured again at each access, since the debugger may resize it: a waiting piece that no
// longer fits is cut again, and a buffer too small for any message ends the link.
//
// Threading: the engine's main thread only.
class CProcessCommunication {
public:
    static constexpr const char* kBufferName = "Orvante_Debug_map";
    static constexpr const char* kServerSignal = "Orvante_Debug_server";
    static constexpr const char* kClientSignal = "Orvante_Debug_client";

    struct Limits {
        size_t maxQueuedBytes = 4 << 20;
        // A reply's bytes beyond this are not read.
        size_t maxReplyBytes = 64 << 10;
    };

    // Opens the debugger's objects once; a link made while no debugger runs stays unconnected.
    // A null opener connects nothing.
    CProcessCommunication(IDebuggerChannelOpener* opener, Limits limits);
    explicit CProcessCommunication(IDebuggerChannelOpener* opener)
        : CProcessCommunication(opener, Limits{}) {}
    virtual ~CProcessCommunication() = default;
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    // Writes the message now when nothing is outstanding or queued, else queues a copy. True
    // when not connected (or no longer: the buffer has become too small for any message).
    [[nodiscard]] bool Send(const char* data, size_t length);
    // One step: take the reply of the outstanding message, or else send the first queued one.
    // True when not connected, or when the buffer has become too small to hold any message or
    // the reply's length (the link then ends).
    [[nodiscard]] bool Poll();
    // The debugger's reply (the bytes after its length, cut to Limits::maxReplyBytes); nothing
    // in this class.
    virtual void OnReply(const uint8_t* data, size_t length);

    bool IsConnected() const { return channel != nullptr; }
    bool IsOutstanding() const { return outstanding; }
    size_t QueuedCount() const { return queue.size(); }
    size_t QueuedBytes() const { return queuedBytes; }
    // Messages given up because the debugger did not take them in time.
    uint64_t DroppedCount() const { return dropped; }

private:
    void Enqueue(std::string message);
    // The bytes of a message's text each piece may hold in the buffer as it is now; 0, with the
    // link ended, when that is none.
    size_t Capacity();
    // Writes a piece that fits the buffer now, or its first part, the rest going to the front
    // of the queue. True when the link has ended.
    bool Write(std::string piece);
    void Disconnect();

    std::unique_ptr<IDebuggerChannel> channel;
    Limits limits;
    bool outstanding = false;
    std::deque<std::string> queue;
    size_t queuedBytes = 0;
    uint64_t dropped = 0;
};
