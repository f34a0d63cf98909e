#include "tags/PixelTags.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/FileName.h"
#include "core/FileSystem.h"
#include "media/Png.h"
#include "save/SaveData.h"
#include "tags/LayerTarget.h"

namespace {

constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
constexpr const char* kTemporarySuffix = ".tmp";

// Writes the bytes under a temporary name, creating missing folders, and renames that over
// `path`. True on failure, which leaves neither file behind.
bool WriteReplacing(const std::string& path, const uint8_t* data, size_t size, CharsetKind kind) {
    const std::string temporary = path + kTemporarySuffix;
    std::unique_ptr<IFileStream> stream;
    if (CreateFileAndFolders(temporary, &stream, kind)) return true;
    const bool failed = stream->Write(data, size) != size || stream->Flush();
    stream.reset();
    if (failed || GetFileSystem()->RenameFile(temporary, path, kind)) {
        RemoveFile(temporary, kind);
        return true;
    }
    return false;
}

constexpr TTagEntry<CPixelTags> kTags[] = {
    {"lyedit", &CPixelTags::TagLyedit},
    {"lysave", &CPixelTags::TagLysave},
};

} // namespace

void CPixelTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kTags); }

std::string CPixelTags::SavePath(const std::string& file) {
    // "/" never occurs inside a Shift_JIS character, so it can become the engine's separator
    // before the name is split.
    std::string name = file;
    std::replace(name.begin(), name.end(), '/', '\\');
    CFileName fileName(name);
    if (fileName.GetExtension().empty()) name += ".png";
    if (!name.empty() && name.front() == '\\') return name;
    std::string folder;
    // Absent: the name stays relative, to the game folder.
    (void)CDynamicVariables::GetInstance().LookupString("SaveDataPath", folder);
    if (folder.empty()) return name;
    // A doubled separator is harmless; looking at the folder's last byte is not (it may end a
    // character).
    return folder + "\\" + name;
}

void CPixelTags::TagLyedit(CScriptBlock& block, bool restore) {
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (!node) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    const std::string error = node->EditPixels(block.params);
    if (!error.empty()) {
        engine.ReportError(block, error.c_str());
        // While the debugger runs to a block the layers have no pictures yet: the edit must
        // still be recorded, so that the replay makes it on the real picture.
        if (engine.RunToIndex() == 0) return;
    }
    if (!restore) engine.SaveData().AppendToHistory(block);
}

void CPixelTags::TagLysave(CScriptBlock& block, bool) {
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (!node) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    const SurfacePtr surface = node->GetSurface();
    if (!surface) {
        engine.ReportError(block, kNoSurface);
        return;
    }
    PngWriteBuffer buffer;
    CPng png;
    // A picture that cannot be encoded leaves no file, as one that cannot be written.
    if (png.Save(surface, buffer, -1)) return;
    const CharsetKind kind = engine.Charset();
    (void)WriteReplacing(SavePath(block.GetParam("file")), buffer.data.get(),
                         static_cast<size_t>(buffer.size), kind);
}
