#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "context/EngineContext.h"
#include "core/StateSync.h"
#include "script/ScriptBlock.h"

// The interpreter's execution position: the file and the index of the next block, blocks
// inserted in front of it, what the interpreter waits for and its status. Saved with every
// game state.
class CCaret : public ISyncable {
public:
    std::string file;
    int32_t index = 0;
    // End of a timed wait on the engine's 64-bit monotonic clock; 0 = not set. Kept wide so
    // no sum wraps into an endless or an instant wait.
    uint64_t waitUntil = 0;
    bool waitTime = false;
    bool waitSceneTweens = false;
    bool waitCharTweens = false;
    bool waitSe = false;
    std::string waitSeName;
    int32_t waitSeId = 0;
    bool waitVideo = false;
    std::string waitVideoName;
    std::deque<CScriptBlock> insertedBlocks;
    // The block at `index` as it was when the game was saved; executing does not update it.
    CScriptBlock currentBlock;
    IEngineContext::STATUS status = IEngineContext::STATUS_RUN;
    IEngineContext::STATUS previousStatus = IEngineContext::STATUS_RUN;

    CCaret() = default;
    CCaret(std::string file, int32_t index) : file(std::move(file)), index(index) {}
    CCaret(const CCaret&) = default;
    CCaret(CCaret&&) = default;
    CCaret& operator=(const CCaret&) = default;
    CCaret& operator=(CCaret&&) = default;
    ~CCaret() override = default;

    // Changes the status without any of the engine's side effects.
    void SetStatus(IEngineContext::STATUS value) {
        previousStatus = status;
        status = value;
    }
    bool IsWaiting() const { return waitTime || waitSceneTweens || waitCharTweens || waitSe || waitVideo; }

    // The status to restore, the previous status, file, index, inserted blocks and current
    // block; an old wait end is read, never written. Waits are not saved: a game saved during
    // one resumes after the wait tag.
    void Sync(CStateSync& sync) override;
    // Sync, then the old wait end.
    void Deserialize(CSerializer& archive) override;
};
