/*
 * Answers the debug server's questions by forwarding each one to the engine it wraps: variables as
 * strings, the script positions of the caret and the call stack, the byte sizes of surfaces and
 * glyph textures, the game's file paths and contents, and Lua runs. The bool methods return true
 * on failure (a missing variable, a file that cannot be opened or read) and false on success. The
 * class keeps no state beyond its reference to the engine.
 */
#include "engine/DebugTarget.h"

#include "core/File.h"
#include "core/FileSystem.h"
#include "core/Memory.h"
#include "core/PackFile.h"
#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "media/SurfaceManager.h"
#include "stage/Stage.h"
#include "text/GlyphAtlas.h"
#include "text/GlyphCache.h"

CharsetKind CEngineDebugTarget::Charset() const { return engine.Charset(); }

std::map<std::string, std::string> CEngineDebugTarget::Variables() {
    std::map<std::string, std::string> out;
    engine.Variables().ToStringMap(out);
    return out;
}

// True when no variable has the name; value is then left as it was.
bool CEngineDebugTarget::FindVariable(const std::string& name, std::string& value) {
    const CVariant* found = engine.Variables().Find(name);
    if (!found) return true;
    value = found->ToString();
    return false;
}

// Positions come innermost first: the running caret, then the call stack from its back to its
// front. A position's line stays -1 when its file is not loaded or its index is outside that
// file's blocks; for example, index 7 in a file of 5 blocks keeps -1.
std::vector<IDebugTarget::ScriptPosition> CEngineDebugTarget::ScriptPositions() {
    const auto position = [this](const CCaret& caret) {
        ScriptPosition out{caret.file, -1};
        const auto& scripts = engine.Scripts().scripts;
        const auto file = scripts.find(caret.file);
        if (file != scripts.end() && caret.index >= 0 &&
            static_cast<size_t>(caret.index) < file->second.size())
            out.line = file->second[static_cast<size_t>(caret.index)]->line;
        return out;
    };
    std::vector<ScriptPosition> positions{position(engine.Caret())};
    const std::vector<CCaret>& stack = engine.CallStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        positions.push_back(position(*it));
    return positions;
}

// Loaded and cached surfaces are listed by name with their byte sizes, with 0 for an empty entry.
// Without a stage or a surface manager both lists stay empty, but the glyph texture bytes are
// still counted.
IDebugTarget::MemoryUse CEngineDebugTarget::Memory() {
    MemoryUse use;
    if (CStage* stage = engine.Stage(); stage && stage->Surfaces()) {
        for (const auto& [name, surface] : stage->Surfaces()->GetLoadedMap())
            use.loaded.emplace_back(name, surface ? static_cast<uint64_t>(surface->GetByteSize()) : 0);
        for (const auto& [name, surface] : stage->Surfaces()->GetCacheMap())
            use.cached.emplace_back(name, surface ? static_cast<uint64_t>(surface->GetByteSize()) : 0);
    }
    use.glyphBytes = GetGlyphTextureBytes();
    return use;
}

void CEngineDebugTarget::SaveFontCache() { (void)::SaveFontCache("_font_cache/", engine.Charset()); }

// Without a file system this reports failure (true); otherwise the file system's own result is
// passed back.
bool CEngineDebugTarget::RealPath(const std::string& path, std::string& real) {
    const std::shared_ptr<IFileSystem> files = GetFileSystem();
    return !files || files->RealPath(path, engine.Charset(), real);
}

// True on failure: the file does not open, or the whole-file read returns nothing, which is also
// reported to the engine as an unusable data file.
bool CEngineDebugTarget::ReadDocument(const std::string& path, std::string& bytes) {
    COrvantePackFile file;
    file.SetNameCharset(engine.Charset());
    if (file.Open(path)) return true;
    // A browser may ask for any file of the game folder, a disc image or a huge video among
    // them: the game's thread reads no more than the engine's other whole-file readers.
    const std::shared_ptr<CMemory> memory = ReadWholeFile(file, kMaxTextFileSize);
    if (!memory) {
        engine.ReportUnusableFile(FileUse::DATA, path);
        return true;
    }
    // The bytes are copied into the caller's string, so they stay valid after memory is released.
    bytes.assign(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize());
    return false;
}

// The Lua wrappers pass back the results of the engine's Lua object; its result text is read and
// cleared through separate calls.
bool CEngineDebugTarget::RunLua(const std::string& code) { return engine.Lua().DoString(code); }

bool CEngineDebugTarget::CallLua(const std::string& function) { return engine.Lua().CallFunction(function); }

void CEngineDebugTarget::ClearLuaResult() { engine.Lua().ClearResultText(); }

std::string CEngineDebugTarget::LuaResult() { return engine.Lua().ResultText(); }
