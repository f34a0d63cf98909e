#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "core/Serializer.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptBlock.h"
#include "text/FontProperty.h"
#include "text/TextLayer.h"

class CStateSync;

// What a saved game needs beyond the engine's own members: the tag blocks that rebuild the
// layers, the message windows, the music and the sound effects when a game is loaded. The
// tag handlers record here while the game runs (never while a saved game is replayed); the
// save files write and read these stores; the load replays them.
//
// Every map is ordered by key, byte-wise: that order is what the save file and the replay
// see. Keys of the per-message-layer maps are message-layer ids; keys of `recordedTags` are
// the "id" parameters of layer tags, those of `seBlocks` the channel ids of sound effects.
//
// It also writes and reads the save files in the save folder (the setting "SaveDataPath"):
// the container is save/SaveFile.h; the global data ("saveg.dat": read marks and "g."
// variables) and the system data ("system.dat": "s." variables) are written here too. A
// file is written under a temporary name beside it, flushed to the disk and renamed over
// the old one, so a failed or interrupted save leaves the previous file whole; a name that is
// a symbolic link is written through (its target replaced). A file that was there but did
// not load (damaged, or written by a newer engine) is never written over: the first write of
// its name moves it aside to NAME.bad (NAME.bad.1, ... when any entry has that name), so the
// player's read marks and variables in it can still be recovered; but only while the name
// still holds that very file, never one that another copy of the game has written since.
// A name that holds no regular file (a FIFO, a device) is neither read nor written.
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

    // Script file name -> indices of the blocks already shown (the mode tags keep them).
    using ReadMarks = std::map<std::string, std::set<int>>;

    static constexpr const char* kGlobalDataFile = "saveg.dat";
    static constexpr const char* kSystemDataFile = "system.dat";

    // The kind letter (save/SaveFile.h) of the save that a file of this name holds: global
    // data for "saveg.dat", system data for "system.dat" (the last name of the path, after
    // either separator, in any letter case, as the file system finds it), a game state for
    // any other name.
    static char KindOfFile(const std::string& name, CharsetKind charset);

    // Puts a CTweenInfoSerializer into the process-wide plug-in list unless one is there, and
    // reads "ini.NoSave" once.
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
    void RemoveRecordedTag(const std::string& id, const std::string& name, const CParamMap& match, bool all);
    // The history of `id` becomes this block alone (a new layer starts a new history).
    void StartHistory(const CScriptBlock& block);
    // Appends the block to the history of its "id".
    void AppendToHistory(const CScriptBlock& block);
    // Drops the histories of these paths.
    void DropHistories(const std::vector<std::string>& paths);

    // The stores in a game-state archive, saved and loaded by one function
    // (SaveDataFields.cpp): the page lists, the fonts at the start of the pages, the
    // line-breaking blocks, the layer histories, the sound effects, the music's flag and,
    // only when it plays, its block. Loading replaces each store whose field is
    // there and leaves the others.
    void SyncFields(CStateSync& sync);

    // The engine's reset: every store empty, no music.
    void Clear();

    // --- save files ---
    // Finishes the archive and writes it as `name` (relative to the save folder, sub-folders
    // made as needed) with the kind letter; then doubles `sizeHint` until it covers the
    // archive. With noSave nothing is written and nothing is reported. True on failure (the
    // archive too large, zlib, or the disk), with a log line the first time the name fails in
    // this run (a save loop on a full disk would otherwise fill the log); the old file is then
    // untouched and no temporary file stays. The line is an error only when the game's data
    // caused it (too large to save); a disk or folder that refuses it is a warning. A file of
    // the name that did not load is moved aside first; when it cannot be, nothing is written.
    [[nodiscard]] bool WriteSaveFile(CSerializer& archive, char kind, uint32_t& sizeHint,
                                     const std::string& name);
    // Given a file's kind letter and its archive, read whole: whether what the archive holds
    // is still too damaged to load (true). It leaves the archive as it found it (a rewind
    // to a mark), for the load to read.
    using ArchiveCheck = std::function<bool(char kind, CSerializer& archive)>;
    // Reads `name` from the save folder: its kind letter and its archive, opened for reading;
    // fileVersion := the file's version. True on failure, leaving everything as it was: a
    // missing file silently, a damaged or unreadable one (save_file::Decode) or one that is
    // no regular file with a warning; the name of a regular file that did not load is then
    // remembered, with the file's identity, for WriteSaveFile to move that file aside. An
    // archive that `damaged` (when given) finds damaged fails the same way.
    [[nodiscard]] bool ReadSaveFile(const std::string& name, char& kind,
                                    std::shared_ptr<CSerializer>& archive, const ArchiveCheck& damaged = {});

    // The global-data archive: field 1 the read marks, field 2 the "g." variables.
    static void WriteGlobalData(CSerializer& archive, const ReadMarks& marks,
                                const COrvanteVariables& variables);
    // The marks are replaced when field 1 is there; the "g." variables of field 2 are set.
    static void ReadGlobalData(CSerializer& archive, ReadMarks& marks, COrvanteVariables& variables);
    // The system-data archive: field 1 the "s." variables.
    static void WriteSystemData(CSerializer& archive, const COrvanteVariables& variables);
    static void ReadSystemData(CSerializer& archive, COrvanteVariables& variables);

    // Writes "saveg.dat" and then "system.dat"; the global-data-changed flag is cleared once
    // "saveg.dat" is written (a failed write leaves it set, so the next save tries again).
    // True when either write failed.
    [[nodiscard]] bool SaveGlobalAndSystemData(const ReadMarks& marks, COrvanteVariables& variables);
    // Reads "saveg.dat" or "system.dat" (or any file of those kinds) into the marks and the
    // variables. `kind` receives the file's kind letter; a game-state file ('S') is read but
    // not applied (its archive comes back in `archive` for the caller). True on failure as
    // ReadSaveFile.
    [[nodiscard]] bool LoadDataFile(const std::string& name, ReadMarks& marks, COrvanteVariables& variables,
                                    char& kind, std::shared_ptr<CSerializer>& archive,
                                    const ArchiveCheck& damaged = {});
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

    // "ini.NoSave": no file and no folder is ever written.
    bool noSave = false;
    // Where the next archive of each kind starts its buffer; grown by WriteSaveFile.
    uint32_t stateSizeHint = 20480;
    uint32_t globalSizeHint = 2048;
    uint32_t systemSizeHint = 10240;
    // The version of the last file read (0 until one is).
    int32_t fileVersion = 0;
    // Names (as given to ReadSaveFile) of files that were there but did not load, with the
    // identity of the file read: only that file is moved aside, never one written since.
    std::map<std::string, FileIdentity> unloadableFiles;
    // Names whose failed write has been logged.
    std::set<std::string> unwritableFiles;
    // The writes that failed since the engine last emptied it (it does before each save), in
    // order, with why in the player's words, and in plain English for a box that cannot draw
    // those (empty where the system's own words are neither): what the engine reports. A name
    // too long is kNameOverLimit (core/FileSystem.h) when the save's own name is.
    struct FailedWrite {
        std::string name;
        std::string reason;
        std::string english;
    };
    std::vector<FailedWrite> failedWrites;
    // Called with the name once for each WriteSaveFile that tries to write: as soon as the new
    // file has its name (before its folder is flushed, which a slow disk may take seconds
    // over), or once the write failed. The engine follows its save at exit file by file.
    std::function<void(const std::string& name)> afterWrite;
    // The player has been told that a save could not be written (once per run; the engine
    // tells).
    bool toldUnwritable = false;

private:
    // WriteSaveFile but the call that follows it; `inPlace` is called once the new file has
    // its name.
    [[nodiscard]] bool WriteSaveFileNow(CSerializer& archive, char kind, uint32_t& sizeHint,
                                        const std::string& name, const std::function<void()>& inPlace);
    // Moves the file `name` of the save folder (the file its link leads to) to the first free
    // name of NAME.bad, NAME.bad.1, ... and logs where, when it is still the file that did not
    // load; a file written since is forgotten and left to be written over. True when the file
    // that did not load is still there under its name.
    [[nodiscard]] bool MoveAside(const std::string& name);
};
