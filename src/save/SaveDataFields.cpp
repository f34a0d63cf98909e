#include "save/SaveData.h"
#include "save/StateEncoding.h"

using namespace state_encoding;

void CSaveData::SaveFields(CSerializer& archive) {
    WriteObjectListMap(archive, messageBlocks, 24);
    WriteObjectListMap(archive, messageLayerFonts, 25);
    WriteObjectMap(archive, prohibitBlocks, 66);
    WriteObjectMap(archive, pendingProhibitBlocks, 67);
    WriteObjectMap(archive, layoutBlocks, 75);
    WriteObjectMap(archive, pendingLayoutBlocks, 76);
    WriteObjectListMap(archive, recordedTags, 26);
    WriteObjectMap(archive, seBlocks, 53);
    archive.WriteField(bgmPlaying, 28);
    if (bgmPlaying) archive.WriteObject(bgmBlock, 29);
}

void CSaveData::LoadFields(CSerializer& archive) {
    ReadObjectListMap(archive, messageBlocks, 24);
    ReadObjectListMap(archive, messageLayerFonts, 25);
    ReadObjectMap(archive, prohibitBlocks, 66);
    ReadObjectMap(archive, pendingProhibitBlocks, 67);
    ReadObjectMap(archive, layoutBlocks, 75);
    ReadObjectMap(archive, pendingLayoutBlocks, 76);
    ReadObjectListMap(archive, recordedTags, 26);
    ReadObjectMap(archive, seBlocks, 53);
    archive.ReadField(bgmPlaying, 28);
    // The block of a track that does not play is not in the archive.
    if (bgmPlaying) (void)archive.ReadObject(bgmBlock, 29);
}
