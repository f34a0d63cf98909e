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

void LogSaveError(const std::string& name, const std::string& why) {
    LogMessage(LOG_ERROR, "save file " + name + ": " + why);
}

// The whole file, or true: missing or unreadable (`error` empty for a missing file, which is
// no fault: a game that never saved has none).
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    const auto fileSystem = GetFileSystem();
    const std::string path = InSaveFolder(name);
    std::unique_ptr<IFileStream> stream = fileSystem->OpenRead(path, GetCharsetKind());
    if (!stream) {
        // There, but not to be opened (no permission to read): not a game that never saved.
        if (fileSystem->FileExists(path, GetCharsetKind())) error = "cannot be read";
        return true;
    }
    int64_t size = -1;
    if (!stream->Seek(0, 2)) size = stream->Tell();
    if (size < 0 || stream->Seek(0, 0)) {
        error = "cannot be read";
        return true;
    }
    // Bounded before the buffer is made.
    if (uint64_t(size) > save_file::kMaxFileSize) {
        error = "the file is larger than a save file may be";
        return true;
    }
    bytes.resize(size_t(size));
    if (stream->Read(bytes.data(), bytes.size()) != bytes.size()) {
        error = "cannot be read";
        return true;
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
    const MemoryPtr raw = archive.Finish();
    std::vector<uint8_t> bytes;
    std::string failure;
    if (!raw) {
        failure = "セーブファイル " + name + " に書くデータがありません";
    } else if (std::string error; save_file::Encode(*raw, kind, bytes, error)) {
        failure = "save file " + name + ": " + error;
    } else if (unloadableFiles.count(name) != 0 && MoveAside(name)) {
        failure =
            "セーブファイル " + name + " は読み込めず、別の名前に移すこともできないため、上書きしません";
    } else if (WriteFileReplacing(InSaveFolder(name), bytes.data(), bytes.size(), GetCharsetKind())) {
        // The bytes go to a temporary file beside the save, flushed to the disk, and are
        // renamed over it only when complete.
        failure = "セーブファイル " + name + " を書き込めません。前のファイルはそのまま残ります";
    }
    if (!failure.empty()) {
        // Once per file: a save loop on a full disk would otherwise fill the log.
        if (unwritableFiles.insert(name).second)
            LogMessage(LOG_ERROR, failure + " (このファイルの以後の失敗は記録しません)");
        return true;
    }
    if (sizeHint == 0) sizeHint = 1;
    while (sizeHint < raw->GetSize())
        sizeHint *= 2;
    return false;
}

bool CSaveData::ReadSaveFile(const std::string& name, char& kind, std::shared_ptr<CSerializer>& archive) {
    std::vector<uint8_t> bytes;
    std::string error;
    save_file::Contents contents;
    if (ReadWholeFile(name, bytes, error) || save_file::Decode(bytes.data(), bytes.size(), contents, error)) {
        if (!error.empty()) {
            LogSaveError(name, error);
            unloadableFiles.insert(name);
        }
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
    // The numbers are bounded only so that a folder where every name seems taken cannot keep
    // the loop going.
    for (int number = 0; number < 10000; ++number) {
        // Gone meanwhile (another copy of the game moved it): nothing is left to write over.
        if (!fileSystem->FileExists(path, kind)) {
            unloadableFiles.erase(name);
            return false;
        }
        const std::string suffix = number == 0 ? ".bad" : ".bad." + std::to_string(number);
        if (fileSystem->FileExists(path + suffix, kind) || fileSystem->FolderExists(path + suffix, kind))
            continue;
        if (!fileSystem->RenameFileNoReplace(path, path + suffix, kind)) {
            LogMessage(LOG_ERROR, "セーブファイル " + name + " は読み込めなかったため、上書きせずに " + name +
                                      suffix + " へ移しました");
            unloadableFiles.erase(name);
            return false;
        }
        // Taken meanwhile: the next number. Any other failure leaves the file where it is.
        if (!fileSystem->FileExists(path + suffix, kind) && fileSystem->FileExists(path, kind)) return true;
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
                             char& kind, std::shared_ptr<CSerializer>& archive) {
    if (ReadSaveFile(name, kind, archive)) return true;
    if (kind == save_file::kGlobalData) ReadGlobalData(*archive, marks, variables);
    if (kind == save_file::kSystemData) ReadSystemData(*archive, variables);
    return false;
}
