#include "engine/Caret.h"

void IEngineContext::CCaret::Serialize(CSerializer& archive) {
    const bool waiting = IsWaiting();
    int32_t restoreStatus = status;
    if (waiting) {
        restoreStatus = STATUS_RUN;
    } else if (status > STATUS_WAIT) {
        restoreStatus = previousStatus; // hidden, backlog, video ...: back to what was before
    }
    const int32_t savedPrevious = waiting ? status : previousStatus;
    archive.WriteField(restoreStatus, 1);
    archive.WriteField(savedPrevious, 2);
    archive.WriteString(file, 3);
    archive.WriteField(index, 4);
    archive.WriteObjectSequence(insertedBlocks, 6);
    archive.BeginObject(8);
    currentBlock.Serialize(archive);
    archive.EndObject();
}

void IEngineContext::CCaret::Deserialize(CSerializer& archive) {
    int32_t value = status;
    archive.ReadField(value, 1);
    status = static_cast<STATUS>(value);
    value = previousStatus;
    archive.ReadField(value, 2);
    previousStatus = static_cast<STATUS>(value);
    archive.ReadString(file, 3);
    archive.ReadField(index, 4);

    // A missing field keeps the queue. The count comes from the data and is bounded by it:
    // a count the remaining objects cannot hold leaves the queue empty.
    archive.ReadObjectSequence(insertedBlocks, 6);
    (void)archive.ReadObject(currentBlock, 8); // a missing block keeps the current one
    if (!archive.IsUntagged()) {
        uint32_t oldWaitUntil = 0;
        if (!archive.SeekField(5, false)) {
            archive.ReadField(oldWaitUntil, 5);
            waitUntil = oldWaitUntil;
        }
    }
}
