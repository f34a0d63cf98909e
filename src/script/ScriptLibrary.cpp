#include "script/ScriptLibrary.h"

#include <cstring>
#include <memory>

#include "core/Log.h"
#include "core/PackFile.h"

namespace {

constexpr std::string_view kLuaUnavailable = ": Lua を利用できないため、lua ブロックは実行されませんでした。";

// Little-endian values of the compiled form, bounded by the data.
class CompiledReader {
public:
    CompiledReader(const uint8_t* data, size_t size, size_t position)
        : data(data), size(size), position(position < size ? position : size) {}

    bool AtEnd() const { return position >= size; }

    // 0 when fewer than four bytes remain (they are then used up).
    int32_t Int() {
        if (size - position < 4) {
            position = size;
            return 0;
        }
        int32_t value;
        std::memcpy(&value, data + position, 4);
        position += 4;
        return value;
    }

    // A length L, then L bytes and a zero; the text ends at its first zero byte. A negative
    // length or one that runs past the end is damage: the text is empty and nothing after
    // it can be trusted, so reading ends.
    std::string String() {
        const int64_t length = Int();
        const int64_t stored = length + 1; // 64-bit: INT32_MAX + 1 must not wrap
        if (length < 0 || stored > static_cast<int64_t>(size - position)) {
            position = size;
            return {};
        }
        const char* text = reinterpret_cast<const char*>(data + position);
        position += static_cast<size_t>(stored);
        return std::string(text, strnlen(text, static_cast<size_t>(length)));
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position;
};

} // namespace

bool IsCompiledScript(const uint8_t* data, size_t size) {
    if (size < 4 || std::memcmp(data, "OSB", 3) != 0) return false;
    return size == 4 || data[4] == 0;
}

void ReadCompiledScript(const uint8_t* data, size_t size, CScriptLibrary::BlockList& blocks,
                        CScriptLibrary::LabelTable& labels) {
    CompiledReader reader(data, size, 5);
    const int32_t count = reader.Int();
    // Every entry takes bytes, so the loop ends with the data whatever the count says.
    for (int32_t i = 0; i < count && !reader.AtEnd(); ++i) {
        const int32_t kind = reader.Int();
        if (kind == 1) {
            std::string label = reader.String();
            labels[std::move(label)] = static_cast<int>(blocks.size()); // a later position wins
            continue;
        }
        if (kind != 0) continue; // other kinds carry nothing further
        auto block = std::make_unique<CScriptBlock>(reader.String());
        block->line = reader.Int();
        const int32_t pairs = reader.Int();
        for (int32_t j = 0; j < pairs && !reader.AtEnd(); ++j) {
            std::string key = reader.String();
            std::string value = reader.String();
            block->params.emplace(std::move(key), std::move(value)); // a repeated key keeps the first
        }
        blocks.push_back(std::move(block));
    }
}

void CScriptLibrary::Log(int level, const std::string& text) const {
    if (log) {
        log(level, text);
    } else {
        LogMessage(static_cast<LogLevel>(level), text);
    }
}

bool CScriptLibrary::LoadScript(std::string& name) {
    if (scripts.count(name) != 0) return false;
    const std::string suffix = "." + kScriptExtension;
    if (scripts.count(name + suffix) != 0) {
        name += suffix;
        return false;
    }
    std::string resolved = name;
    COrvantePackFile file;
    // A FIFO under a script's name would hold the game in its open, the boot script's before any
    // window: it is passed over, and start-up names such a boot script when no pack holds one.
    file.SetRegularOnly(true);
    if (file.Open(resolved)) {
        resolved += suffix;
        if (file.Open(resolved)) return true;
    }
    // The whole file; the string's own zero byte ends the text. A file too large is refused
    // as one that does not read: the caller names it (FileDiagnosis).
    std::string buffer;
    if (ReadWholeFile(file, kMaxTextFileSize, buffer)) return true;
    file.Close();
    name = resolved;

    COrvanteParser parser;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    const size_t size = buffer.size();
    if (IsCompiledScript(bytes, size)) {
        ReadCompiledScript(bytes, size, parser.blocks, parser.labels);
        SetMissingJumpTargets(parser.blocks);
    } else {
        parser.SetText(std::move(buffer));
        parser.Parse();
    }

    RunLuaBlocks(name, parser.blocks);
    scripts[name] = std::move(parser.blocks);
    labelTables[name] = std::move(parser.labels);
    for (const auto& warning : parser.warnings)
        Log(1, name + warning);
    return false;
}

void CScriptLibrary::RunLuaBlocks(const std::string& name, BlockList& blocks) const {
    bool reported = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks.IsBuilt(i)) continue; // never Lua: that is built at once
        auto& block = blocks[i];
        if (block->name != "lua") continue;
        if (!luaRunner) {
            // Without a Lua state the blocks keep their scripts; one line says why nothing ran.
            if (!reported) Log(1, name + SystemMessage(kLuaUnavailable, GetCharsetKind()));
            reported = true;
            continue;
        }
        std::string error;
        int level = 1;
        if (luaRunner(block->GetParam("script"), error, level)) {
            Log(level, name + "(" + std::to_string(block->line) + "): [Lua] " + error);
        }
        block->params["script"].clear(); // run once, while the file loads
    }
}

void CScriptLibrary::Clear() {
    scripts.clear();
    labelTables.clear();
}
