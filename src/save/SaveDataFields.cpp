#include "save/SaveData.h"
#include "save/StateEncoding.h"

using namespace state_encoding;

void CSaveData::SyncFields(CStateSync& sync) {
    SyncObjectListMap(sync, messageBlocks, 24);
    SyncObjectListMap(sync, messageLayerFonts, 25);
    SyncObjectMap(sync, prohibitBlocks, 66);
    SyncObjectMap(sync, pendingProhibitBlocks, 67);
    SyncObjectMap(sync, layoutBlocks, 75);
    SyncObjectMap(sync, pendingLayoutBlocks, 76);
    SyncObjectListMap(sync, recordedTags, 26);
    SyncObjectMap(sync, seBlocks, 53);
    sync.Field(bgmPlaying, 28);
    // The block of a track that does not play is not in the archive: when loading, the flag
    // just read says whether it is there.
    if (bgmPlaying) (void)sync.Object(bgmBlock, 29);
}
