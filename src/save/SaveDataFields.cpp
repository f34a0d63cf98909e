#include "save/SaveData.h"
#include "save/StateEncoding.h"

using namespace state_encoding;

void CSaveData::SyncFields(CStateSync& sync) {
    SyncObjectListMap(sync, messageBlocks, StateField::kMessageBlocks);
    SyncObjectListMap(sync, messageLayerFonts, StateField::kMessageLayerFonts);
    SyncObjectMap(sync, prohibitBlocks, StateField::kProhibitBlocks);
    SyncObjectMap(sync, pendingProhibitBlocks, StateField::kPendingProhibitBlocks);
    SyncObjectMap(sync, layoutBlocks, StateField::kLayoutBlocks);
    SyncObjectMap(sync, pendingLayoutBlocks, StateField::kPendingLayoutBlocks);
    SyncObjectListMap(sync, recordedTags, StateField::kRecordedTags);
    SyncObjectMap(sync, seBlocks, StateField::kSeBlocks);
    sync.Field(bgmPlaying, StateField::kBgmPlaying);
    // The block of a track that does not play is not in the archive: when loading, the flag
    // just read says whether it is there.
    if (bgmPlaying) (void)sync.Object(bgmBlock, StateField::kBgmBlock);
}
