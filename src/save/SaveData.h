#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "script/ScriptBlock.h"
#include "text/FontProperty.h"
#include "text/TextLayer.h"

// What a saved game needs beyond the engine's own members: the tag blocks that rebuild the
// layers, the message windows, the music and the sound effects when a game is loaded. The
// tag handlers record here while the game runs (never while a saved game is replayed); the
// save files write and read these stores; the load replays them.
//
// Every map is ordered by key, byte-wise: that order is what the save file and the replay
// see. Keys of the per-message-layer maps are message-layer ids; keys of `recordedTags` are
// the "id" parameters of layer tags, those of `seBlocks` the channel ids of sound effects.
//
// One per engine, used on the main thread only.
class CSaveData {
public:
    using BlockList = std::vector<CScriptBlock>;
    // Parameter names that must be equal for a recorded block to match.
    using MatchKeys = std::set<std::string>;

    // The archive plug-in for text tween records (page tweens of the backlog, scene tweens of
    // the message layers): it takes a value that holds a `CTextLayer::CTweenInfo*` and writes
    // or fills the record it points to; any other value is left to the next plug-in.
    class CTweenInfoSerializer : public ISerializerExtension {
    public:
        bool WriteAny(CSerializer& archive, const std::any& value) override;
        bool ReadAny(CSerializer& archive, std::any& value) override;
    };

    // Puts a CTweenInfoSerializer into the process-wide plug-in list unless one is there.
    CSaveData();
    virtual ~CSaveData() = default;
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;

    // Merges `block` into the newest recorded block of its name under its "id" that matches
    // (with no keys every block of the name matches; otherwise both must hold every key
    // with equal values): the block's parameters replace or join the recorded ones. Without
    // a match the block is appended when `add` is true. A block without "id" is ignored.
    void RecordTag(const CScriptBlock& block, const MatchKeys& matchKeys, bool add);
    // RecordTag with no keys, appending when nothing matched.
    void RecordTagById(const CScriptBlock& block) { RecordTag(block, {}, true); }
    // Removes the newest recorded block named `name` under `id` that holds every pair of
    // `match` (an empty map matches any); with `all`, every such block. The order of the
    // rest stays. An id without a list is given an empty one.
    void RemoveRecordedTag(const std::string& id, const std::string& name,
                           const std::map<std::string, std::string>& match, bool all);
    // The history of `id` becomes this block alone (a new layer starts a new history).
    void StartHistory(const CScriptBlock& block);
    // Appends the block to the history of its "id".
    void AppendToHistory(const CScriptBlock& block);
    // Drops the histories of these paths.
    void DropHistories(const std::vector<std::string>& paths);

    // The stores in a game-state archive (SaveDataFields.cpp): the page lists 24, the fonts at
    // the start of the pages 25, the line-breaking blocks 66, 67, 75 and 76, the layer
    // histories 26, the sound effects 53, the music 28 and, only when it plays, 29. Reading
    // replaces each store whose field is there and leaves the others.
    void SaveFields(CSerializer& archive);
    void LoadFields(CSerializer& archive);

    // The engine's reset: every store empty, no music.
    void Clear();

    std::map<std::string, BlockList> messageBlocks;
    std::map<std::string, std::deque<CFontProperty>> messageLayerFonts;
    std::map<std::string, CScriptBlock> prohibitBlocks;
    std::map<std::string, CScriptBlock> pendingProhibitBlocks;
    std::map<std::string, CScriptBlock> layoutBlocks;
    std::map<std::string, CScriptBlock> pendingLayoutBlocks;
    std::map<std::string, BlockList> recordedTags;
    std::map<std::string, CScriptBlock> seBlocks;
    bool bgmPlaying = false;
    CScriptBlock bgmBlock;
};
