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
    sync.Field(savedStatus, CaretField::kStatus);
    sync.Field(savedPrevious, CaretField::kPreviousStatus);
    if (sync.IsLoading()) {
        status = static_cast<IEngineContext::STATUS>(savedStatus);
        previousStatus = static_cast<IEngineContext::STATUS>(savedPrevious);
    }
    sync.String(file, CaretField::kFile);
    sync.Field(index, CaretField::kIndex);
    // A missing field keeps the queue. The count comes from the data and is bounded by it:
    // a count the remaining objects cannot hold leaves the queue empty.
    sync.ObjectSequence(insertedBlocks, CaretField::kInsertedBlocks);
    (void)sync.Object(currentBlock, CaretField::kCurrentBlock); // a missing block keeps the current one
}

void CCaret::Deserialize(CSerializer& archive) {
    ISyncable::Deserialize(archive);
    // Read only, never written: the wait end an older engine saved.
    if (!archive.IsUntagged()) {
        uint32_t oldWaitUntil = 0;
        if (!archive.SeekField(CaretField::kOldWaitUntil, false)) {
            archive.ReadField(oldWaitUntil, CaretField::kOldWaitUntil);
            waitUntil = oldWaitUntil;
        }
    }
}
