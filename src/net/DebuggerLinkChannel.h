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
    // The count of shared bytes now; 0 when it cannot be had. The debugger chooses it and may
    // change it at any moment, so it is asked again before each access.
    virtual size_t Size() const = 0;
    // Copy `length` bytes out of or into the shared bytes at `offset`. True, with nothing usable
    // copied, when the shared bytes do not reach that far now; whatever the debugger does to
    // them meanwhile, an access never faults.
    [[nodiscard]] virtual bool Read(size_t offset, uint8_t* data, size_t length) = 0;
    [[nodiscard]] virtual bool Write(size_t offset, const uint8_t* data, size_t length) = 0;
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
