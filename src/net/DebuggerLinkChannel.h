#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What the debugger link needs of the system: a buffer shared with the debugger's process and
// two named signals, opened by name (the debugger creates them; the engine never does). The
// link (net/DebuggerLink.h) is the user and owns these interfaces; the platform implements
// them over POSIX shared memory and named semaphores, tests over memory.
//
// Threading: one thread (the engine's frame) uses a channel; the other process is ordered by
// the two signals alone.
class IDebuggerChannel {
public:
    virtual ~IDebuggerChannel() = default;
    // The shared bytes, readable and writable, and their count (the debugger's choice).
    virtual uint8_t* Buffer() = 0;
    virtual size_t Size() const = 0;
    // Tells the debugger that a message waits in the buffer.
    virtual void SignalServer() = 0;
    // Takes the debugger's "reply written" signal when it is set, never waiting; true when it
    // was set.
    virtual bool TakeClientSignal() = 0;
};

class IDebuggerChannelOpener {
public:
    virtual ~IDebuggerChannelOpener() = default;
    // The buffer and the two signals of these names; null when any of them does not exist.
    virtual std::unique_ptr<IDebuggerChannel>
    Open(const std::string& bufferName, const std::string& serverSignal, const std::string& clientSignal) = 0;
};
