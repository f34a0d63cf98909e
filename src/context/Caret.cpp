#include "context/Caret.h"

void CCaret::Sync(CStateSync& sync) {
    int32_t savedStatus = status;
    int32_t savedPrevious = previousStatus;
    if (sync.IsSaving()) {
        // A wait resumes as running after its tag, with the waiting status as the previous
        // one; a status above the wait (hidden, backlog, video ...) saves as the one it
        // returns to.
        const bool waiting = IsWaiting();
        if (waiting) {
            savedStatus = IEngineContext::STATUS_RUN;
        } else if (status > IEngineContext::STATUS_WAIT) {
            savedStatus = previousStatus;
        }
        if (waiting) savedPrevious = status;
    }
    sync.Field(savedStatus, 1);
    sync.Field(savedPrevious, 2);
    if (sync.IsLoading()) {
        status = static_cast<IEngineContext::STATUS>(savedStatus);
        previousStatus = static_cast<IEngineContext::STATUS>(savedPrevious);
    }
    sync.String(file, 3);
    sync.Field(index, 4);
    // A missing field keeps the queue. The count comes from the data and is bounded by it:
    // a count the remaining objects cannot hold leaves the queue empty.
    sync.ObjectSequence(insertedBlocks, 6);
    (void)sync.Object(currentBlock, 8); // a missing block keeps the current one
}

void CCaret::Deserialize(CSerializer& archive) {
    ISyncable::Deserialize(archive);
    // Read only, never written: the wait end an older engine saved.
    if (!archive.IsUntagged()) {
        uint32_t oldWaitUntil = 0;
        if (!archive.SeekField(5, false)) {
            archive.ReadField(oldWaitUntil, 5);
            waitUntil = oldWaitUntil;
        }
    }
}
