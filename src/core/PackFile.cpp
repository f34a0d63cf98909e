#include "core/PackFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/Digits.h"
#include "core/DynamicVariables.h"
#include "core/FileName.h"
#include "core/HmacSha1.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/SystemPath.h"
#include "core/TextHelpers.h"

namespace {

struct PackState {
    std::recursive_mutex mutex;
    std::string rootPackName = "root.pfs";
    std::unordered_map<std::string, CPackFile::PackPtr> cache;
    std::unordered_set<std::string> negativeCache;
    // Files that were read as packs and refused, with why: they are not read (nor reported)
    // again for every name looked up beside them.
    std::unordered_map<std::string, PackDamage> refusedPacks;
    std::map<std::string, std::string> magicPaths;
};

PackState& State() {
    static PackState state;
    return state;
}

const char kPackExtension[] = ".pfs";
// Reads smaller than this from a pack entry fetch this much at once, as a buffered stream
// would.
constexpr size_t kWindowSize = 4096;
const std::string kCurrentFolder = ".";

// Reads exactly n bytes; true on failure.
bool ReadExactly(CFile& file, void* buffer, size_t n) { return file.Read(buffer, n) != n; }

bool ReadU32(CFile& file, uint32_t& value) {
    uint8_t bytes[4];
    if (ReadExactly(file, bytes, 4)) return true;
    value = ReadLe32(bytes);
    return false;
}

// Collects the entries of a pack being loaded and leaves out each one whose bytes lie past
// the end of the pack file. Every reader trusts an entry's size (whole-file reads allocate
// it), so one flipped bit in a size must not ask for gigabytes.
class EntryCollector {
public:
    EntryCollector(CPackFile::CPackFileInfo& pack, int64_t fileSize, CharsetKind kind)
        : pack(pack), fileSize(uint64_t(std::max<int64_t>(fileSize, 0))), kind(kind) {}

    // offset is absolute in the pack file (64 bits: version 0 adds the hosting file's start).
    void Add(const std::string& name, uint64_t offset, uint32_t size) {
        // Compared as a difference so that no sum can wrap.
        if (offset > fileSize || size > fileSize - offset || offset > UINT32_MAX) {
            reach = std::max(reach, offset + size);
            if (++refused <= kNamedRefusals) {
                LogMessage(LOG_ERROR, "パック " + ReadablePath(pack.name, kind) + ": エントリ " +
                                          ReadablePath(name, kind) + " (位置 " + std::to_string(offset) +
                                          "、大きさ " + std::to_string(size) + ") はファイルの終わり (" +
                                          std::to_string(fileSize) + " バイト) を越えるため、除きます");
            }
            return;
        }
        CPackFile::CFileInfo info;
        info.packPath = pack.name;
        info.offset = uint32_t(offset);
        info.size = size;
        pack.entries[name] = std::move(info);
    }

    // A pack cut short would otherwise name every entry of its lost part.
    void Finish() {
        if (refused <= kNamedRefusals) return;
        LogMessage(LOG_ERROR, "パック " + ReadablePath(pack.name, kind) + ": ほかに " +
                                  std::to_string(refused - kNamedRefusals) +
                                  " 個のエントリがファイルの終わりを越えるため、除きます");
    }

    // Entries left out make the pack one cut short.
    void Record(PackDamage& damage) const {
        if (refused == 0) return;
        damage.kind = PackDamage::Kind::CUT_SHORT;
        damage.reach = reach;
    }

private:
    static constexpr uint32_t kNamedRefusals = 8;
    CPackFile::CPackFileInfo& pack;
    uint64_t fileSize;
    CharsetKind kind;
    uint32_t refused = 0;
    uint64_t reach = 0;
};

// A string field of the index, refused when its length runs past the data.
bool ReadIndexString(CSerializer& archive, std::string& value) {
    const uint32_t before = archive.GetPosition();
    uint32_t length = 0;
    if (archive.Remaining() < 4) return true;
    archive.ReadField32(&length);
    if (length > archive.Remaining()) return true;
    archive.GetStream().position = before;
    archive.ReadString(value);
    return false;
}

bool ReadIndexU32(CSerializer& archive, uint32_t& value) {
    if (archive.Remaining() < 4) return true;
    archive.ReadField32(&value);
    return false;
}

// Reads the index archive of versions 1 to 9 into entries; true when it is malformed.
bool ReadIndex(CSerializer& archive, int version, EntryCollector& entries) {
    uint32_t count = 0;
    if (ReadIndexU32(archive, count)) return true;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        CPackFile::CFileInfo info;
        if (ReadIndexString(archive, name)) return true;
        if (version == 1) {
            if (ReadIndexU32(archive, info.offset) || ReadIndexU32(archive, info.size)) return true;
        } else {
            if (archive.SeekField(0, true)) return true;
            const bool bad = ReadIndexString(archive, info.packPath) || ReadIndexU32(archive, info.offset) ||
                             ReadIndexU32(archive, info.size);
            archive.LeaveObject();
            if (bad) return true;
        }
        entries.Add(name, info.offset, info.size);
    }
    return false;
}

} // namespace

// ---- CFileInfo ----

void CPackFile::CFileInfo::Serialize(CSerializer& archive) {
    archive.WriteString(packPath, 0);
    archive.WriteField32(&offset, 0);
    archive.WriteField32(&size, 0);
}

void CPackFile::CFileInfo::Deserialize(CSerializer& archive) {
    archive.ReadString(packPath, 0);
    archive.ReadField32(&offset, 0);
    archive.ReadField32(&size, 0);
}

std::vector<int> FindPartPackNumbers(const std::string& name, CharsetKind kind) {
    std::string normalised = name;
    std::replace(normalised.begin(), normalised.end(), '/', '\\');
    const CFileName fileName(normalised);
    const std::string directory = fileName.GetDirectory();
    const std::string& folder = directory.empty() ? kCurrentFolder : directory;
    const std::string base = fileName.GetFileName();
    std::vector<std::string> names;
    if (GetFileSystem()->ListFolder(folder, kind, names)) return {};
    std::vector<int> numbers;
    for (const auto& candidate : names) {
        if (candidate.size() != base.size() + 4 || candidate[base.size()] != '.') continue;
        if (!EqualsIgnoringAsciiCase(std::string_view(candidate).substr(0, base.size()), base)) continue;
        const char* digits = candidate.c_str() + base.size() + 1;
        if (!std::all_of(digits, digits + 3, [](char c) { return c >= '0' && c <= '9'; })) continue;
        numbers.push_back((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// ---- process-wide state ----

std::recursive_mutex& PackMutex() { return State().mutex; }

std::string GetRootPackName() {
    std::lock_guard lock(PackMutex());
    return State().rootPackName;
}

void SetRootPackName(const std::string& name) {
    std::lock_guard lock(PackMutex());
    State().rootPackName = name;
}

void ClearPackCaches() {
    std::lock_guard lock(PackMutex());
    State().cache.clear();
    State().negativeCache.clear();
    State().refusedPacks.clear();
    // Files or folders added since the border last listed a folder become visible too.
    GetFileSystem()->DropCaches();
}

PackDamage GetPackDamage(const std::string& name) {
    std::lock_guard lock(PackMutex());
    const auto& state = State();
    if (const auto loaded = state.cache.find(name); loaded != state.cache.end())
        return loaded->second->damage;
    if (const auto refused = state.refusedPacks.find(name); refused != state.refusedPacks.end())
        return refused->second;
    return {};
}

std::string JoinPath(const std::vector<std::string>& parts, size_t element) {
    std::string joined;
    for (size_t i = element + 1; i < parts.size(); ++i) {
        if (i != element + 1) joined += '\\';
        joined += parts[i];
    }
    return joined;
}

void SetMagicPath(const std::string& alias, const std::string& folder) {
    std::lock_guard lock(PackMutex());
    if (folder.empty())
        State().magicPaths.erase(alias);
    else
        State().magicPaths[alias] = folder;
}

bool LookupMagicPath(const std::string& alias, std::string& folder) {
    std::lock_guard lock(PackMutex());
    auto it = State().magicPaths.find(alias);
    if (it == State().magicPaths.end()) return true;
    folder = it->second;
    return false;
}

std::map<std::string, std::string> GetMagicPathMap() {
    std::lock_guard lock(PackMutex());
    return State().magicPaths;
}

bool ParsePackIndexKey(const std::string& text, std::array<uint8_t, 20>& key) {
    if (text.size() != 40) return true;
    for (size_t i = 0; i < 20; ++i) {
        uint8_t byte = 0;
        for (size_t j = 0; j < 2; ++j) {
            const int nibble = HexDigitValue(text[i * 2 + j]);
            if (nibble < 0) return true;
            byte = uint8_t(byte << 4 | nibble);
        }
        key[i] = byte;
    }
    return false;
}

bool SetPackIndexKey(const std::string& text) {
    std::array<uint8_t, 20> key;
    if (ParsePackIndexKey(text, key)) {
        LogMessage(LOG_ERROR, "ORVANTE_PACK_INDEX_KEY は 16 進数 40 桁ではないため、使いません");
        return true;
    }
    CDynamicVariables::GetInstance().SetString("PackIndexKey", text);
    return false;
}

bool GetPackIndexKey(std::array<uint8_t, 20>& key) {
    std::string text;
    if (CDynamicVariables::GetInstance().LookupString("PackIndexKey", text)) return true;
    return ParsePackIndexKey(text, key);
}

// ---- loading ----

namespace {

// Reads the pack in file (open at its start) called name; null when it is not a pack or
// is damaged, which is logged. `damage` says what was wrong, for a pack refused or not.
CPackFile::PackPtr ReadPackFile(CFile& file, const std::string& name, CharsetKind kind, PackDamage& damage) {
    const int64_t fileSize = file.GetSize();
    damage = PackDamage();
    damage.fileSize = uint64_t(std::max<int64_t>(fileSize, 0));
    // Until a pack's first bytes are found, a file that fails is none.
    damage.kind = PackDamage::Kind::NOT_A_PACK;
    uint8_t head[4] = {};
    if (const size_t got = file.Read(head, 3); got < 3) {
        // An empty file, or one that ends inside "pf": a copy that stopped at once.
        if (std::memcmp(head, "pf", std::min<size_t>(got, 2)) == 0) damage.kind = PackDamage::Kind::CUT_SHORT;
        return nullptr;
    }
    uint32_t base = 0;
    const bool windowsExecutable = head[0] == 'M' && head[1] == 'Z';
    const bool elfExecutable = std::memcmp(head,
                                           "\x7F"
                                           "EL",
                                           3) == 0;
    if (windowsExecutable || elfExecutable) {
        // A pack appended to an executable: its start is named at byte 28 (Windows) or,
        // when that holds 0 or the executable is ELF, by the last four bytes of the file.
        if (windowsExecutable && (file.Seek(28, 0) || ReadU32(file, base))) return nullptr;
        if (base == 0 && (file.Seek(-4, 2) || ReadU32(file, base))) return nullptr;
        if (file.Seek(base, 0) || ReadExactly(file, head, 3)) return nullptr;
    }
    if (head[0] != 'p' || head[1] != 'f' || head[2] < '0' || head[2] > '9') return nullptr;
    const int version = head[2] - '0';
    // A pack whose numbers cannot be read was cut short inside them.
    damage.kind = PackDamage::Kind::CUT_SHORT;

    auto pack = std::make_shared<CPackFile::CPackFileInfo>();
    pack->name = name;
    const std::string shownName = ReadablePath(name, kind);
    EntryCollector entries(*pack, fileSize, kind);

    if (version == 0) {
        uint32_t count = 0;
        if (ReadU32(file, count)) return nullptr;
        // Each record is 268 bytes; a count the file cannot hold is a truncated pack.
        const uint64_t tableEnd = uint64_t(std::max<int64_t>(file.Tell(), 0)) + uint64_t(count) * 268;
        if (tableEnd > damage.fileSize) {
            LogMessage(LOG_ERROR, "パック " + shownName + ": エントリ表がファイルの終わりを越えています");
            damage.reach = tableEnd;
            damage.indexCut = true;
            return nullptr;
        }
        // The table is all there: a record that does not read is a failing disk.
        damage.kind = PackDamage::Kind::BAD_INDEX;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t record[268];
            if (ReadExactly(file, record, sizeof record)) return nullptr;
            const auto nameEnd = std::find(record, record + 260, uint8_t(0));
            entries.Add(std::string(record, nameEnd), uint64_t(ReadLe32(record + 260)) + base,
                        ReadLe32(record + 264));
        }
    } else {
        uint32_t indexSize = 0;
        if (ReadU32(file, indexSize)) return nullptr;
        if (const int64_t indexStart = file.Tell(); int64_t(indexSize) > fileSize - indexStart) {
            LogMessage(LOG_ERROR, "パック " + shownName + ": 索引がファイルの終わりを越えています");
            damage.reach = uint64_t(std::max<int64_t>(indexStart, 0)) + indexSize;
            damage.indexCut = true;
            return nullptr;
        }
        const bool scrambled = version == 3 || version == 5 || version == 7 || version == 9;
        const bool keyed = version == 4 || version == 5 || version == 8 || version == 9;
        damage.kind = PackDamage::Kind::BAD_INDEX;
        damage.scrambled = scrambled;
        auto index = MakeMemory(indexSize);
        if (ReadExactly(file, index->GetData(), indexSize)) return nullptr;
        const std::string versionText = " (バージョン " + std::to_string(version) + ")";
        if (scrambled) {
            std::array<uint8_t, 20> table;
            if (GetPackIndexKey(table)) {
                LogMessage(LOG_ERROR,
                           "パック " + shownName + versionText +
                               " の索引は鍵で乱されています。ORVANTE_PACK_INDEX_KEY にその 40 桁の鍵を"
                               "設定してください");
                return nullptr;
            }
            uint8_t* bytes = index->GetData();
            for (uint32_t i = 0; i < indexSize; ++i)
                bytes[i] ^= table[i % 20];
        }
        CSerializer archive;
        if (archive.Open(version <= 5 ? INLINE : TABLE, index) || ReadIndex(archive, version, entries)) {
            // An index unscrambled with another game's key reads as noise, which looks like
            // damage; the key is the likelier cause.
            LogMessage(LOG_ERROR, "パック " + shownName + versionText +
                                      (scrambled ? ": 索引を読めません。ORVANTE_PACK_INDEX_KEY の鍵が違うか、"
                                                   "索引が壊れています"
                                                 : ": 索引が壊れています"));
            return nullptr;
        }
        if (keyed) {
            pack->key = Sha1(index->GetData(), indexSize);
            pack->hasKey = true;
        }
    }
    entries.Finish();
    damage = PackDamage();
    damage.fileSize = uint64_t(std::max<int64_t>(fileSize, 0));
    entries.Record(damage);
    pack->damage = damage;
    return pack;
}

} // namespace

CPackFile::PackPtr CPackFile::LoadPack(const std::string& name, bool nested) {
    std::lock_guard lock(PackMutex());
    auto& state = State();
    if (auto it = state.cache.find(name); it != state.cache.end()) return it->second;
    if (state.refusedPacks.count(name)) return nullptr;

    // A pack is read only from a regular file, opened without waiting: a FIFO under a pack's
    // name (the root pack's or a part pack's) would hold start-up in its open until some
    // writer came.
    CFile file;
    file.SetNameCharset(nameCharset);
    if (file.OpenRegular(name)) return nullptr;
    PackDamage damage;
    auto pack = ReadPackFile(file, name, nameCharset, damage);
    file.Close();
    if (!pack) {
        state.refusedPacks[name] = damage;
        return nullptr;
    }

    if (!nested) {
        for (int number : FindPartPackNumbers(name, nameCharset)) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, ".%03d", number);
            if (auto part = LoadPack(name + suffix, true)) {
                for (const auto& [partEntryName, info] : part->entries)
                    pack->entries[partEntryName] = info;
            }
        }
    }
    state.cache[name] = pack;
    return pack;
}

bool CPackFile::ListFiles(const std::string& packName, std::vector<std::string>& out) {
    std::lock_guard lock(PackMutex());
    auto pack = GetPack(packName);
    if (!pack) return true;
    out.clear();
    out.reserve(pack->entries.size());
    for (const auto& entryPair : pack->entries)
        out.push_back(entryPair.first);
    return false;
}

std::string CPackFile::GetPackName() const { return currentPack ? currentPack->name : std::string(); }

// ---- opening ----

bool CPackFile::Open(const std::string& name) {
    std::string path = name;
    bool hasSeparator = false;
    for (char& c : path) {
        if (c == '/') c = '\\';
        if (c == '\\') hasSeparator = true;
    }

    if (!(regularOnly ? CFile::OpenRegular(path) : CFile::Open(path))) {
        const int64_t size = CFile::GetSize();
        if (plainSizeLimit < 0 || size <= plainSizeLimit) {
            entry = CFileInfo();
            entryName.clear();
            entry.size = size < 0 ? 0 : uint32_t(std::min<int64_t>(size, UINT32_MAX));
            currentPack.reset();
            return false;
        }
        CFile::Close();
    }

    std::lock_guard lock(PackMutex());
    auto& state = State();
    if (!state.rootPackName.empty()) {
        if (auto root = GetPack(state.rootPackName)) {
            if (auto it = root->entries.find(path); it != root->entries.end())
                return OpenEntry(path, it->second);
        } else {
            state.rootPackName.clear();
        }
    }
    if (!hasSeparator || state.negativeCache.count(path)) return true;

    const std::vector<std::string> parts = SplitString(path, "\\", nameCharset);
    // First the packs already loaded, then loading: a pack named after a leading part of
    // the path, with or without the pack extension.
    for (int pass = 0; pass < 2; ++pass) {
        std::string prefix;
        for (size_t j = 0; j < parts.size(); ++j) {
            if (j != 0) prefix += '\\';
            prefix += parts[j];
            const std::string rest = JoinPath(parts, j);
            for (const std::string& packName : {prefix, prefix + kPackExtension}) {
                PackPtr pack;
                if (pass == 0) {
                    auto it = state.cache.find(packName);
                    if (it != state.cache.end()) pack = it->second;
                } else {
                    pack = GetPack(packName);
                }
                if (!pack) continue;
                if (auto it = pack->entries.find(rest); it != pack->entries.end())
                    return OpenEntry(path, it->second, rest);
                break; // the pack exists but lacks the entry: the extension form is not tried
            }
        }
    }
    state.negativeCache.insert(path);
    return true;
}

bool CPackFile::OpenEntry(const std::string& path, const CFileInfo& found, const std::string& name) {
    CFile::Close();
    entry = found;
    entryName = name.empty() ? path : name;
    auto& cache = State().cache;
    auto it = cache.find(found.packPath);
    currentPack = it == cache.end() ? nullptr : it->second;
    if (currentPack) {
        if (!currentPack->file) currentPack->file = GetFileSystem()->OpenRead(found.packPath, nameCharset);
        stream = currentPack->file;
    } else {
        stream = GetFileSystem()->OpenRead(found.packPath, nameCharset);
    }
    position = found.offset;
    windowLength = 0;
    this->path = path;
    return false;
}

// ---- reading inside the entry ----

// A plain file moves its own stream; an entry moves `position` and reads the shared pack
// stream at it.

int64_t CPackFile::Tell() {
    const int64_t at = InPack() ? (stream ? position : -1) : CFile::Tell();
    if (at < 0) return -1;
    if (at < int64_t(entry.offset) || at > int64_t(entry.offset) + entry.size) return -1;
    return at - entry.offset;
}

size_t CPackFile::ReadPack(uint8_t* buffer, size_t count, int64_t at) {
    const int64_t entryEnd = int64_t(entry.offset) + entry.size;
    size_t got = 0;
    while (got < count) {
        const int64_t from = at + int64_t(got);
        if (from >= windowStart && from < windowStart + int64_t(windowLength)) {
            const size_t n = std::min(count - got, size_t(windowStart + int64_t(windowLength) - from));
            std::memcpy(buffer + got, window.data() + (from - windowStart), n);
            got += n;
            continue;
        }
        const size_t rest = count - got;
        // A large read, or one that takes the rest of the entry, gains nothing from a copy.
        if (rest >= kWindowSize || from + int64_t(rest) == entryEnd) {
            got += stream->ReadAt(buffer + got, rest, from);
            break;
        }
        window.resize(kWindowSize);
        windowStart = from;
        windowLength =
            stream->ReadAt(window.data(), size_t(std::min<int64_t>(kWindowSize, entryEnd - from)), from);
        if (windowLength == 0) break;
    }
    return got;
}

size_t CPackFile::Read(void* buffer, size_t count) {
    if (!stream || buffer == nullptr) return 0;
    const int64_t offset = Tell();
    // Outside the entry (after a seek past either end) nothing is read.
    if (offset < 0) return 0;
    const uint64_t left = entry.size - uint64_t(offset);
    const size_t wanted = size_t(std::min<uint64_t>(count, left));
    size_t got = 0;
    if (InPack()) {
        got = ReadPack(static_cast<uint8_t*>(buffer), wanted, position);
        position += int64_t(got);
    } else {
        got = CFile::Read(buffer, wanted);
    }
    if (currentPack && currentPack->hasKey && !raw) {
        auto bytes = static_cast<uint8_t*>(buffer);
        const auto& key = currentPack->key;
        for (size_t i = 0; i < got; ++i)
            bytes[i] ^= key[(uint64_t(offset) + i) % 20];
    }
    return got;
}

int CPackFile::Seek(int64_t offset, int origin) {
    if (!stream) return -1;
    int64_t target = 0;
    switch (origin) {
    case 0: target = int64_t(entry.offset) + offset; break;
    case 2: target = int64_t(entry.offset) + entry.size + offset; break;
    case 1: {
        const int64_t current = Tell();
        if (current < 0) return 0;
        const int64_t inside = current + offset;
        if (inside < 0 || inside > int64_t(entry.size)) return 0; // must stay inside the entry
        target = int64_t(entry.offset) + inside;
        break;
    }
    default: return -1;
    }
    if (!InPack()) return CFile::Seek(target, 0);
    if (target < 0) return -1;
    position = target;
    return 0;
}

int64_t CPackFile::GetSize() { return stream ? int64_t(entry.size) : -1; }

int CPackFile::Close() {
    entry = CFileInfo();
    entryName.clear();
    currentPack.reset();
    position = 0;
    windowLength = 0;
    return CFile::Close();
}

void CPackFile::CopyPackState(CPackFile& to) const {
    to.nameCharset = nameCharset;
    to.stream = stream;
    to.path = path;
    to.entry = entry;
    to.entryName = entryName;
    to.currentPack = currentPack;
    to.raw = raw;
    to.regularOnly = regularOnly;
    to.plainSizeLimit = plainSizeLimit;
    to.position = position;
}

FilePtr CPackFile::Clone(bool copyState) {
    auto copy = std::make_shared<CPackFile>();
    if (copyState) CopyPackState(*copy);
    return copy;
}

// ---- aliases ----

FilePtr COrvantePackFile::Clone(bool copyState) {
    auto copy = std::make_shared<COrvantePackFile>();
    if (copyState) CopyPackState(*copy);
    return copy;
}

bool COrvantePackFile::Open(const std::string& name) {
    if (name.empty() || name[0] != ':') return CPackFile::Open(name);
    const size_t separator = name.find_first_of("/\\", 1);
    const std::string alias =
        name.substr(1, separator == std::string::npos ? std::string::npos : separator - 1);
    if (alias.empty()) return true;
    std::string folder;
    if (LookupMagicPath(alias, folder)) return true;
    return CPackFile::Open(folder +
                           (separator == std::string::npos ? std::string() : name.substr(separator)));
}
