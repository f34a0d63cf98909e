/*
 * Runs the conditional and loop tags, the file tag and the macro file list. "if", "elseif" and
 * "loop" share TagIf, which jumps to the block's target when its estimate is zero. The copy
 * command of the file tag streams the source through CopyThroughBorder in pieces of at most 1 MiB
 * into a partial file that is renamed when complete and removed on failure, and each failure
 * becomes an error message. The macro list is a vector that keeps no duplicates and is stored
 * through SyncFields.
 */
#include "tags/ConditionalTags.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "core/TextHelpers.h"
#include "save/StateEncoding.h"
#include "tags/TagMessages.h"

namespace {

constexpr const char* kSourceNotFound = "ファイルが見つかりません。";
using tag_messages::kCannotCreate;
constexpr const char* kReadFailed = "ファイルの読み込みに失敗しました。";
constexpr size_t kCopyPiece = 1 << 20;
// The copy is written under this name beside its destination and renamed when whole, so a
// failed copy never leaves a partial file under the destination's name.
constexpr const char* kPartialSuffix = ".partial";

enum class CopyResult { Done, SourceMissing, CannotCreate, ReadFailed };

// Open, CreateFileAndFolders, Flush and RenameFile are each taken as failing when they return
// nonzero.
CopyResult CopyThroughBorder(const std::string& src, const std::string& dst, CharsetKind kind) {
    COrvantePackFile source;
    if (source.Open(src)) return CopyResult::SourceMissing;
    const int64_t size = source.GetSize();
    if (size < 0) return CopyResult::ReadFailed;

    const std::string partial = dst + kPartialSuffix;
    std::unique_ptr<IFileStream> out;
    if (CreateFileAndFolders(partial, &out, kind) || !out) return CopyResult::CannotCreate;
    // The buffer is the size of one piece at most: a 3 MiB file copies in three passes, a 100-byte
    // file uses a 100-byte buffer, and an empty file skips the loop and is still renamed.
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(size, kCopyPiece)));
    CopyResult result = CopyResult::Done;
    for (int64_t left = size; left > 0 && result == CopyResult::Done;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(left, kCopyPiece));
        size_t got = 0;
        // Reads repeat until the piece is full or Read returns zero; a short piece then counts as
        // ReadFailed.
        for (size_t step = 1; got < piece && step != 0; got += step)
            step = source.Read(buffer.data() + got, piece - got);
        if (got != piece) {
            result = CopyResult::ReadFailed;
        } else if (out->Write(buffer.data(), piece) != piece) {
            result = CopyResult::CannotCreate;
        }
        // left shrinks even after a failure; the loop stops on the result instead.
        left -= static_cast<int64_t>(piece);
    }
    if (result == CopyResult::Done && out->Flush()) result = CopyResult::CannotCreate;
    // The stream is closed before the rename or removal touches the partial file.
    out.reset();
    if (result == CopyResult::Done && GetFileSystem()->RenameFile(partial, dst, kind))
        result = CopyResult::CannotCreate;
    if (result != CopyResult::Done) RemoveFile(partial, kind);
    return result;
}

constexpr TTagEntry<CConditionalTags> kConditionalTagsTable[] = {
    {"if", &CConditionalTags::TagIf},
    {"elseif", &CConditionalTags::TagIf},
    {"loop", &CConditionalTags::TagIf},
    {"file", &CConditionalTags::TagFile},
    {"macroadd", &CConditionalTags::TagMacroadd},
    {"macrodel", &CConditionalTags::TagMacrodel},
};

} // namespace

void CConditionalTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kConditionalTagsTable); }

void CConditionalTags::TagIf(CScriptBlock& block, bool) {
    // Any nonzero estimate falls through to the next block.
    if (ParseDecimalInt(block.GetParam("estimate")) == 0) engine.JumpToBlockTarget(block);
}

void CConditionalTags::TagFile(CScriptBlock& block, bool) {
    // Paths are taken as the script gives them: relative ones resolve against the game
    // folder, absolute ones (a save folder) are used as they are.
    const std::string& command = block.GetParam("command");
    if (command == "copy") {
        const char* message = nullptr;
        switch (CopyThroughBorder(block.GetParam("src"), block.GetParam("dst"), engine.Charset())) {
        case CopyResult::Done: return;
        case CopyResult::SourceMissing: message = kSourceNotFound; break;
        case CopyResult::CannotCreate: message = kCannotCreate; break;
        case CopyResult::ReadFailed: message = kReadFailed; break;
        }
        engine.ReportError(block, message);
    } else if (command == "delete") {
        // delete and clear_cache report nothing, and an unknown command is ignored.
        RemoveFile(block.GetParam("target"), engine.Charset());
    } else if (command == "clear_cache") {
        ClearPackCaches();
    }
}

void CConditionalTags::TagMacroadd(CScriptBlock& block, bool) {
    const std::string& file = block.GetParam("file");
    // A file already listed is not added again, so it keeps its first position.
    if (std::find(macroFiles.begin(), macroFiles.end(), file) == macroFiles.end()) macroFiles.push_back(file);
}

void CConditionalTags::TagMacrodel(CScriptBlock& block, bool) {
    const auto found = std::find(macroFiles.begin(), macroFiles.end(), block.GetParam("file"));
    // Removes the single matching entry; an unknown file changes nothing.
    if (found != macroFiles.end()) macroFiles.erase(found);
}

void CConditionalTags::SyncFields(CStateSync& sync) {
    state_encoding::SyncStringList(sync, macroFiles, StateField::kMacroFiles);
}
