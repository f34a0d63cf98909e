#pragma once

#include <memory>
#include <string>

#include "net/DebuggerLinkChannel.h"

// The debugger link's objects on Linux: the buffer is POSIX shared memory ("/" + its name,
// shm_open); each signal is a POSIX named semaphore ("/" + its name). Everything is opened,
// never created: the debugger owns them.
//
// The buffer is read and written through its descriptor (pread, pwrite), never mapped: the
// debugger may shrink the object at any time, and a mapping would then kill the engine with
// SIGBUS at its first access past the new end. Its size is taken (fstat) at each access, and a
// write never goes past it, so the object does not grow either (but for a shrink between the
// two calls, which costs nothing worse than a larger object).
//
// Threading: a channel belongs to the thread that uses it; the semaphores order the access
// between the two processes.
class CPosixSharedMemory : public IDebuggerChannelOpener {
public:
    std::unique_ptr<IDebuggerChannel> Open(const std::string& bufferName, const std::string& serverSignal,
                                           const std::string& clientSignal) override;
};
