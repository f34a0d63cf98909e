#pragma once

// A runtime that comes from outside the engine (a game folder's library), wrapped so that every
// call into its code runs inside a CStartingProgram (core/StartingProgram.h), as a game's native
// library's calls do: making its device, every device and player operation and its deletion.
// The runtime's code may start a thread in any of them, and a thread begins with its starter's
// mask: blocked termination signals would pass to every program that thread starts, which would
// then outlive the SIGTERM of a session's end while the game waits for it, and miss its save.
//
// The wrapping is whole: the devices and players it hands out are wrappers too (the same
// wrapper for the same device or player of the runtime, so the engine sees what the runtime
// gives), players given to assignState are unwrapped again, and texts and numbers pass through
// unchanged. A player's wrapper goes when the runtime's player does (its release gives 0); the
// devices' wrappers, and those of players the runtime never let go, go with the runtime's.
//
// Costs two changes of the thread's signal mask a call. Main thread only, as the runtime.

#include <memory>
#include <unordered_map>

#include "media/EmoteRuntime.h"

class CEmoteRuntimeBorder : public IEmoteRuntime {
public:
    // Takes `runtime` over; deleting the wrapper deletes it through its own destructor.
    explicit CEmoteRuntimeBorder(IEmoteRuntime* runtime);
    ~CEmoteRuntimeBorder() override;
    CEmoteRuntimeBorder(const CEmoteRuntimeBorder&) = delete;
    CEmoteRuntimeBorder& operator=(const CEmoteRuntimeBorder&) = delete;

    IEmoteDevice* EmoteCreate(const EmoteInitParam& param) override;

    // The wrappers the engine holds, by what they wrap.
    struct Wrappers;

private:
    IEmoteRuntime* const runtime;
    std::unique_ptr<Wrappers> wrappers;
};
