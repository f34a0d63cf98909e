#include "save/SaveData.h"

#include <algorithm>
#include <any>
#include <memory>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/FileName.h"
#include "core/Log.h"
#include "core/SystemPath.h"
#include "core/TextEncoding.h"
#include "save/SaveFile.h"
#include "save/SaveFolder.h"

namespace {

bool Matches(const CScriptBlock& entry, const CScriptBlock& block, const CSaveData::MatchKeys& keys) {
    if (entry.name != block.name) return false;
    for (const std::string& key : keys) {
        // A block lacking one of the keys does not match.
        if (!entry.HasParam(key) || !block.HasParam(key)) return false;
        if (entry.GetParam(key) != block.GetParam(key)) return false;
    }
    return true;
}

bool HasPairs(const CScriptBlock& entry, const CParamMap& match) {
    for (const auto& [key, value] : match)
        if (!entry.HasParam(key) || entry.GetParam(key) != value) return false;
    return true;
}

// A name of the save folder as the log shows it: the log's texts are UTF-8, and the name is in
// the game's charset.
std::string Shown(const std::string& name) { return ReadablePath(name, GetCharsetKind()); }

// A save file that did not load informs (the load's result is the failure the script sees):
// the file was damaged or written by another program, not by the script.
void LogUnreadable(const std::string& name, const std::string& why) {
    LogMessage(LOG_WARNING, "セーブファイル " + Shown(name) + " を読み込めません（" + why + "）");
}

// The whole file, or true: missing or unreadable (`error` empty for a missing file, which is
// no fault: a game that never saved has none). `identity` is that of the file read, or of
// the unreadable file under the name; `regular` is false when the name holds no regular file
// at all (nothing of it could be moved aside, and no write replaces it).
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes, FileIdentity& identity,
                   bool& regular, std::string& error) {
    const std::string path = InSaveFolder(name);
    OpenFailure failure = OpenFailure::NONE;
    std::unique_ptr<IFileStream> stream =
        GetFileSystem()->OpenReadRegular(path, GetCharsetKind(), identity, failure);
    if (!stream) {
        regular = failure != OpenFailure::NOT_A_FILE;
        if (!regular) error = "通常のファイルではありません";
        // There, but not to be opened (no permission to read): not a game that never saved.
        if (failure == OpenFailure::UNREADABLE) error = "ファイルを読み取れません";
        return true;
    }
    int64_t size = -1;
    if (!stream->Seek(0, 2)) size = stream->Tell();
    if (size < 0 || stream->Seek(0, 0)) {
        error = "ファイルを読み取れません";
        return true;
    }
    // Bounded before the buffer is made.
    if (uint64_t(size) > save_file::kMaxFileSize) {
        error = "セーブファイルとしては大きすぎます";
        return true;
    }
    bytes.resize(size_t(size));
    if (stream->Read(bytes.data(), bytes.size()) != bytes.size()) {
        error = "ファイルを読み取れません";
        return true;
    }
    return false;
}

// Whether the save's own name, or the name of its temporary file, is longer than the file
// system of its folder gives an entry (core/FileSystem.h: kNameOverLimit); the system says a
// name is too long for a path too long as well. A sub-folder that the save's name holds counts
// too: the game named it as well.
bool IsNameOverLimit(const std::string& name) {
    const CharsetKind kind = GetCharsetKind();
    std::string path = InSaveFolder(name);
    // A "/" is never a byte of a two-byte character in any charset of the engine.
    std::replace(path.begin(), path.end(), '/', '\\');
    const size_t limit = GetFileSystem()->NameLimit(CFileName(path, '\\', kind).GetDirectory(), kind);
    const std::string temporary = CFileName(TemporaryNameFor(path, kind, limit), '\\', kind).GetFileName();
    if (ToUtf8(temporary, kind).size() > limit) return true;
    const std::string names = Shown(name);
    for (size_t begin = 0, end = 0; end != std::string::npos; begin = end + 1) {
        end = names.find('/', begin);
        if ((end == std::string::npos ? names.size() : end) - begin > limit) return true;
    }
    return false;
}

// Read marks: u32 count, then per file its name, u32 n and n u32 indices.
void WriteReadMarks(CSerializer& archive, uint32_t tag, const CSaveData::ReadMarks& marks) {
    const auto count = static_cast<uint32_t>(marks.size());
    archive.WriteField(count, tag);
    for (const auto& [file, indices] : marks) {
        archive.WriteString(file);
        const auto n = static_cast<uint32_t>(indices.size());
        archive.WriteField(n);
        for (const int index : indices)
            archive.WriteField(static_cast<uint32_t>(index));
    }
}

// Counts are bounded by the bytes that remain, so damaged data can neither allocate nor read
// past the end; reading stops at the first entry that does not fit.
bool ReadReadMarks(CSerializer& archive, uint32_t tag, CSaveData::ReadMarks& marks) {
    if (archive.SeekField(tag, false)) return true;
    uint32_t count = 0;
    archive.ReadField(count);
    marks.clear();
    for (uint32_t i = 0; i < count && archive.Remaining() >= 8; ++i) {
        std::string file;
        archive.ReadString(file);
        uint32_t n = 0;
        if (archive.Remaining() < 4) break;
        archive.ReadField(n);
        if (n > archive.Remaining() / 4) break;
        std::set<int>& indices = marks[file];
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t index = 0;
            archive.ReadField(index);
            indices.insert(static_cast<int>(index));
        }
    }
    return false;
}

} // namespace

CSaveData::CSaveData() {
    noSave = CDynamicVariables::GetInstance().GetBool("ini.NoSave");
    // Every engine makes its save data; one plug-in serves them all.
    auto& extensions = SerializerExtensions();
    const bool present = std::any_of(extensions.begin(), extensions.end(), [](const auto& extension) {
        return dynamic_cast<const CTweenInfoSerializer*>(extension.get()) != nullptr;
    });
    if (!present) extensions.push_back(std::make_shared<CTweenInfoSerializer>());
}

bool CSaveData::CTweenInfoSerializer::WriteAny(CSerializer& archive, const std::any& value) {
    auto* const* record = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (record == nullptr || *record == nullptr) return false;
    (*record)->Serialize(archive);
    return true;
}

bool CSaveData::CTweenInfoSerializer::ReadAny(CSerializer& archive, std::any& value) {
    auto* const* record = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (record == nullptr || *record == nullptr) return false;
    (*record)->Deserialize(archive);
    return true;
}

void CSaveData::RecordTag(const CScriptBlock& block, const MatchKeys& matchKeys, bool add) {
    if (!block.HasParam("id")) return;
    BlockList& list = recordedTags[block.GetParam("id")];
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (!Matches(*entry, block, matchKeys)) continue;
        for (const auto& [key, value] : block.params)
            entry->params[key] = value;
        return;
    }
    if (add) list.push_back(block);
}

void CSaveData::RemoveRecordedTag(const std::string& id, const std::string& name, const CParamMap& match,
                                  bool all) {
    BlockList& list = recordedTags[id];
    for (auto entry = list.rbegin(); entry != list.rend();) {
        if (entry->name != name || !HasPairs(*entry, match)) {
            ++entry;
            continue;
        }
        // Erasing through the reverse iterator's base keeps the scan on the next older one.
        entry = BlockList::reverse_iterator(list.erase(std::next(entry).base()));
        if (!all) return;
    }
}

void CSaveData::StartHistory(const CScriptBlock& block) {
    recordedTags[block.GetParam("id")] = BlockList{block};
}

void CSaveData::AppendToHistory(const CScriptBlock& block) {
    recordedTags[block.GetParam("id")].push_back(block);
}

void CSaveData::DropHistories(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        recordedTags.erase(path);
}

void CSaveData::Clear() {
    messageBlocks.clear();
    messageLayerFonts.clear();
    prohibitBlocks.clear();
    pendingProhibitBlocks.clear();
    layoutBlocks.clear();
    pendingLayoutBlocks.clear();
    recordedTags.clear();
    seBlocks.clear();
    bgmPlaying = false;
    bgmBlock = CScriptBlock();
}

bool CSaveData::WriteSaveFile(CSerializer& archive, char kind, uint32_t& sizeHint, const std::string& name) {
    if (noSave) return false;
    bool followed = false;
    const auto inPlace = [&] {
        followed = true;
        if (afterWrite) afterWrite(name);
    };
    const bool failed = WriteSaveFileNow(archive, kind, sizeHint, name, inPlace);
    if (!followed && afterWrite) afterWrite(name);
    return failed;
}

bool CSaveData::WriteSaveFileNow(CSerializer& archive, char kind, uint32_t& sizeHint, const std::string& name,
                                 const std::function<void()>& inPlace) {
    const MemoryPtr raw = archive.Finish();
    std::vector<uint8_t> bytes;
    std::string failure, reason;
    // What the game's own data caused is an error of the script; a disk that is full, a folder
    // that cannot be written or another program's file under the name are not, and the player
    // is told of those by the engine.
    LogLevel level = LOG_WARNING;
    std::string english;
    if (!raw) {
        reason = "書くデータがありません";
        english = "there are no data to write";
        failure = "セーブファイル " + Shown(name) + " に" + reason;
        level = LOG_ERROR;
    } else if (save_file::Encode(*raw, kind, bytes, reason)) {
        english = raw->GetSize() > save_file::kMaxRawSize ? "the game's data are too large to save"
                                                          : "the data could not be compressed";
        failure = "セーブファイル " + Shown(name) + " を書き込めません（" + reason + "）";
        level = LOG_ERROR;
    } else if (unloadableFiles.count(name) != 0 && MoveAside(name)) {
        reason = "読み込めなかった前のファイルを別の名前に移せません";
        english = "the earlier file, which did not load, cannot be moved to another name";
        failure = "セーブファイル " + Shown(name) +
                  " は読み込めず、別の名前に移すこともできないため、上書きしません";
    } else if (WriteFileReplacing(InSaveFolder(name), bytes.data(), bytes.size(), GetCharsetKind(), &reason,
                                  inPlace)) {
        // The bytes go to a temporary file beside the save, flushed to the disk, and are
        // renamed over it only when complete.
        if (reason.empty()) {
            reason = "ディスクかフォルダが書き込みを受け付けません";
            english = "the disk or the folder refused the write";
        } else {
            // Only the game's maker can shorten a save's name; a shorter folder path would not
            // help.
            if (reason == write_failure::kNameTooLong && IsNameOverLimit(name))
                reason = write_failure::kNameOverLimit;
            english = write_failure::InEnglish(reason);
        }
        failure = "セーブファイル " + Shown(name) + " を書き込めません（" + reason +
                  "）。前のファイルはそのまま残ります";
    }
    if (!failure.empty()) {
        failedWrites.push_back({name, reason, english});
        // Once per file: a save loop on a full disk would otherwise fill the log.
        if (unwritableFiles.insert(name).second)
            LogMessage(level, failure + " (このファイルの以後の失敗は記録しません)");
        return true;
    }
    if (sizeHint == 0) sizeHint = 1;
    while (sizeHint < raw->GetSize())
        sizeHint *= 2;
    return false;
}

bool CSaveData::ReadSaveFile(const std::string& name, char& kind, std::shared_ptr<CSerializer>& archive,
                             const ArchiveCheck& damaged) {
    std::vector<uint8_t> bytes;
    std::string error;
    FileIdentity identity;
    bool regular = true;
    save_file::Contents contents;
    bool failed = ReadWholeFile(name, bytes, identity, regular, error) ||
                  save_file::Decode(bytes.data(), bytes.size(), contents, error);
    if (!failed && damaged && damaged(contents.kind, *contents.archive)) {
        error = "データが壊れています";
        failed = true;
    }
    if (failed) {
        if (!error.empty()) LogUnreadable(name, error);
        if (!error.empty() && regular) unloadableFiles[name] = identity;
        return true;
    }
    unloadableFiles.erase(name);
    kind = contents.kind;
    archive = std::move(contents.archive);
    fileVersion = static_cast<int32_t>(contents.version);
    return false;
}

bool CSaveData::MoveAside(const std::string& name) {
    const auto fileSystem = GetFileSystem();
    const CharsetKind kind = GetCharsetKind();
    const std::string path = InSaveFolder(name);
    // Through a link, the file that did not load is the one the link leads to: it is moved
    // aside beside it, and the link stays for the new file.
    std::string target;
    if (fileSystem->ReplacementTarget(path, kind, target)) return true;
    const std::string shown = target == path ? name : target;
    // No write renames a file over the name while the lock is held, so the file checked is
    // the file moved.
    const auto folderLock = LockFolderOf(target, kind);
    if (!folderLock) return true;
    // Gone, or written since it was read (another copy of the game moved it aside and saved):
    // nothing of the file that did not load is left to keep.
    FileIdentity now;
    if (fileSystem->GetIdentity(target, kind, now) || now != unloadableFiles[name]) {
        unloadableFiles.erase(name);
        return false;
    }
    // The numbers are bounded only so that a folder where every name seems taken cannot keep
    // the loop going.
    for (int number = 0; number < 10000; ++number) {
        const std::string suffix = number == 0 ? ".bad" : ".bad." + std::to_string(number);
        // Any entry takes a name: a link that leads nowhere, or in a loop, too.
        FileIdentity taken;
        if (!fileSystem->GetIdentity(target + suffix, kind, taken)) continue;
        if (!fileSystem->RenameFileNoReplace(target, target + suffix, kind)) {
            // The player learns where the file went; nothing failed that the script did.
            LogMessage(LOG_WARNING, "セーブファイル " + Shown(name) +
                                        " は読み込めなかったため、上書きせずに " + Shown(shown + suffix) +
                                        " へ移しました");
            unloadableFiles.erase(name);
            return false;
        }
        // Taken meanwhile: the next number. Any other failure leaves the file where it is.
        if (fileSystem->GetIdentity(target + suffix, kind, taken)) return true;
    }
    return true;
}

char CSaveData::KindOfFile(const std::string& name, CharsetKind charset) {
    const std::string last =
        CFileName(CFileName(name, '\\', charset).GetFileName(), '/', charset).GetFileName();
    if (EqualsIgnoringAsciiCase(last, kGlobalDataFile)) return save_file::kGlobalData;
    if (EqualsIgnoringAsciiCase(last, kSystemDataFile)) return save_file::kSystemData;
    return save_file::kGameState;
}

void CSaveData::WriteGlobalData(CSerializer& archive, const ReadMarks& marks,
                                const COrvanteVariables& variables) {
    WriteReadMarks(archive, 1, marks);
    variables.WritePrefixed(archive, 2, "g.");
}

void CSaveData::ReadGlobalData(CSerializer& archive, ReadMarks& marks, COrvanteVariables& variables) {
    (void)ReadReadMarks(archive, 1, marks); // missing: the marks stay
    variables.ReadPrefixed(archive, 2, "g.");
}

void CSaveData::WriteSystemData(CSerializer& archive, const COrvanteVariables& variables) {
    variables.WritePrefixed(archive, 1, "s.");
}

void CSaveData::ReadSystemData(CSerializer& archive, COrvanteVariables& variables) {
    variables.ReadPrefixed(archive, 1, "s.");
}

bool CSaveData::SaveGlobalAndSystemData(const ReadMarks& marks, COrvanteVariables& variables) {
    CSerializer global;
    WriteGlobalData(global, marks, variables);
    const bool globalFailed = WriteSaveFile(global, save_file::kGlobalData, globalSizeHint, kGlobalDataFile);
    if (!globalFailed) variables.SetGlobalsDirty(false);
    CSerializer system;
    WriteSystemData(system, variables);
    const bool systemFailed = WriteSaveFile(system, save_file::kSystemData, systemSizeHint, kSystemDataFile);
    return globalFailed || systemFailed;
}

bool CSaveData::LoadDataFile(const std::string& name, ReadMarks& marks, COrvanteVariables& variables,
                             char& kind, std::shared_ptr<CSerializer>& archive, const ArchiveCheck& damaged) {
    if (ReadSaveFile(name, kind, archive, damaged)) return true;
    if (kind == save_file::kGlobalData) ReadGlobalData(*archive, marks, variables);
    if (kind == save_file::kSystemData) ReadSystemData(*archive, variables);
    return false;
}
