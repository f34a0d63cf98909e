#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/File.h"
#include "core/Serializer.h"

// A file that is either a plain file or an entry of a ".pfs" pack. Reads, seeks and sizes
// stay inside the entry, so every loader sees one file either way. Lookup order: the plain
// file, the root pack, then packs named after the leading folders of the path; numbered
// part packs ("%s.%03d") extend and override a pack. Loaded packs, failed lookups and files
// refused as packs are cached until ClearPackCaches, so a damaged pack is reported once, and
// what was wrong with each file stays known (GetPackDamage) for messages that name the cause.
// An entry whose bytes run past the end of its pack file is left out (and logged) when the
// index loads, so an entry's size never exceeds what its file holds. A loaded pack keeps
// its file open, and every object reading one of its entries reads that one handle at its
// own position (positioned reads, no lock). A pack is read only from a regular file, which is
// opened without waiting: a FIFO or a device under a pack's name is no pack, and never holds
// the lookup up.

// What was wrong with a pack file when it was read.
struct PackDamage {
    enum class Kind {
        NONE,       // read whole
        NOT_A_PACK, // no "pf" and version digit where a pack begins (nor an executable with one)
        CUT_SHORT,  // the file ends inside its head, its index or one of its entries (or is empty)
        BAD_INDEX,  // the index does not read: damaged, scrambled with another key or none
    };
    Kind kind = Kind::NONE;
    uint64_t fileSize = 0;
    // CUT_SHORT: where what runs past the file's end ends (bytes from the file's start): the
    // index (version 0's entry table) when it is cut, which refuses the pack, else the furthest
    // entry left out; 0 when the file ends before the numbers that say where.
    uint64_t reach = 0;
    bool indexCut = false;
    // BAD_INDEX: the index is scrambled (versions 3, 5, 7 and 9), so a missing or wrong key is
    // as likely as damage.
    bool scrambled = false;
};

// The file described at the top of this header.
class CPackFile : public CFile {
public:
    // One pack entry: the file holding its bytes, their absolute offset and count.
    class CFileInfo : public ISerializable {
    public:
        std::string packPath;
        uint32_t offset = 0;
        uint32_t size = 0;

        void Serialize(CSerializer& archive) override;
        void Deserialize(CSerializer& archive) override;
    };

    // One loaded pack.
    class CPackFileInfo {
    public:
        std::string name;
        std::unordered_map<std::string, CFileInfo> entries;
        bool hasKey = false;
        std::array<uint8_t, 20> key{};
        // Of this file alone (its part packs have their own): CUT_SHORT when entries were left out.
        PackDamage damage;
        // The pack file, opened when an entry of it is first opened and shared by every
        // object reading its entries; set under PackMutex(), and only read at a position.
        std::shared_ptr<IFileStream> file;
    };
    using PackPtr = std::shared_ptr<CPackFileInfo>;

    FilePtr Clone(bool copyState) override;
    [[nodiscard]] bool Open(const std::string& name) override;
    size_t Read(void* buffer, size_t count) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    int Close() override;

    virtual std::string GetPackName() const;
    // True on failure (no such pack); otherwise out holds every entry name of the pack.
    [[nodiscard]] virtual bool ListFiles(const std::string& packName, std::vector<std::string>& out);
    virtual void SetRaw(bool value) { raw = value; }
    // Whether Open takes a plain file only when it is a regular file, opened without waiting
    // (CFile::OpenRegular): for the files a game cannot start without (system.ini, its scripts),
    // where a FIFO under the name would hold the game up with nothing said. Anything else under
    // the name is passed over, and the lookup goes on in the packs.
    void SetRegularOnly(bool value) { regularOnly = value; }
    // The most bytes that a plain file may hold for Open to take it (negative: any number): a
    // larger one is passed over unread, as one of another kind is with SetRegularOnly, for a
    // file that the game cannot start without and that is read whole (system.ini).
    void SetPlainSizeLimit(int64_t bytes) { plainSizeLimit = bytes; }
    // The pack called name, loaded and cached on first use (with its part packs unless
    // nested); null when it cannot be read. Pack errors go to the log, with "/" paths.
    // Callers outside this class hold PackMutex().
    virtual PackPtr LoadPack(const std::string& name, bool nested);
    virtual PackPtr GetPack(const std::string& name) { return LoadPack(name, false); }

    const CFileInfo& GetEntry() const { return entry; }
    // The name of the open entry inside its pack (the pack's own key, which for a pack named
    // after a folder lacks the folder); empty for a plain file.
    const std::string& GetEntryName() const { return entryName; }

protected:
    // Makes the found entry the open file; false (success) even when its pack file cannot
    // be opened, in which case reads return nothing. `name` is the entry's key in its pack
    // (empty: the path itself, as in the root pack). Called under PackMutex().
    [[nodiscard]] bool OpenEntry(const std::string& path, const CFileInfo& found,
                                 const std::string& name = {});
    void CopyPackState(CPackFile& to) const;
    // Open on an entry of a pack (rather than closed or on a plain file).
    bool InPack() const { return !entry.packPath.empty(); }
    // Reads `count` bytes at the absolute offset `at` of the pack file, small reads through
    // the read-ahead window.
    size_t ReadPack(uint8_t* buffer, size_t count, int64_t at);

    CFileInfo entry;
    std::string entryName;
    PackPtr currentPack;
    bool raw = false;
    bool regularOnly = false;
    int64_t plainSizeLimit = -1;
    // Inside a pack: the absolute offset in the pack file (the shared stream has no position
    // of this object's), and bytes read ahead for small reads.
    int64_t position = 0;
    std::vector<uint8_t> window;
    int64_t windowStart = 0;
    size_t windowLength = 0;
};

// A pack file that also resolves script-defined aliases: ":alias/rest" opens the alias's
// folder followed by "/rest".
class COrvantePackFile : public CPackFile {
public:
    FilePtr Clone(bool copyState) override;
    [[nodiscard]] bool Open(const std::string& name) override;
};

class COrvantePackFileFactory : public CFileFactory {
public:
    FilePtr Create() override { return std::make_shared<COrvantePackFile>(); }
};

// The one recursive mutex guarding the root pack name, the caches and the alias map.
std::recursive_mutex& PackMutex();

// The root pack, "root.pfs" until start-up chooses another; emptied when it fails to load.
std::string GetRootPackName();
void SetRootPackName(const std::string& name);

// Empties the pack cache, the negative cache and the refused packs (the root pack name stays).
void ClearPackCaches();

// What was wrong with the pack file `name` when LoadPack last read it: NONE for a pack read
// whole, and for a name not read since ClearPackCaches (or a file that cannot be opened).
PackDamage GetPackDamage(const std::string& name);

// The numbers of the part packs "name.000" to "name.999" beside the pack `name` (whatever the
// letter case of their names), ascending, from one listing of its folder.
std::vector<int> FindPartPackNumbers(const std::string& name, CharsetKind kind);

// The elements after index `element` joined with "\".
std::string JoinPath(const std::vector<std::string>& parts, size_t element);

// Aliases for ":alias/..." names. An empty folder removes the alias.
void SetMagicPath(const std::string& alias, const std::string& folder);
// True when the alias is unknown.
[[nodiscard]] bool LookupMagicPath(const std::string& alias, std::string& folder);
std::map<std::string, std::string> GetMagicPathMap();

// The 20-byte table that scrambles the indexes of pack versions 3, 5, 7 and 9 is the
// setting "PackIndexKey" (40 hexadecimal digits); start-up fills it from the environment
// variable ORVANTE_PACK_INDEX_KEY through this. True (and nothing stored) when `text` is not
// 40 hexadecimal digits.
[[nodiscard]] bool SetPackIndexKey(const std::string& text);
// True when the setting is absent or malformed.
[[nodiscard]] bool GetPackIndexKey(std::array<uint8_t, 20>& key);
// The key in 40 hexadecimal digits (either letter case). True when `text` is not that.
[[nodiscard]] bool ParsePackIndexKey(const std::string& text, std::array<uint8_t, 20>& key);
