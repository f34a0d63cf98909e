#pragma once

#include <memory>
#include <string>

#include "net/DebuggerLinkChannel.h"

// The debugger link's objects on Linux: the buffer is POSIX shared memory ("/" + its name,
// shm_open), mapped whole at the size the debugger gave it; each signal is a POSIX named
// semaphore ("/" + its name). Everything is opened, never created: the debugger owns them.
//
// Threading: a channel belongs to the thread that uses it; the semaphores order the access
// between the two processes.
class CPosixSharedMemory : public IDebuggerChannelOpener {
public:
    std::unique_ptr<IDebuggerChannel> Open(const std::string& bufferName, const std::string& serverSignal,
                                           const std::string& clientSignal) override;
};
