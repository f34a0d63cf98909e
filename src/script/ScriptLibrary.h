#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "script/OrvanteParser.h"

// The extension that a script's name may leave out.
inline const std::string kScriptExtension = "iet";

// The loaded script files of the engine: each file is found once (plain file, pack entry or
// ":alias/" name), turned into blocks and labels (from script text or from the compiled
// "OSB" form), its Lua blocks run once, and the results filed under the file's name. The
// engine owns one library and reaches Lua and its log through the two seams below.
class CScriptLibrary {
public:
    using BlockList = COrvanteParser::BlockList;
    using LabelTable = COrvanteParser::LabelTable;
    // One finished log line (no line feed) at a level: 1 error, 2 warning, 3 information.
    using LogFunction = std::function<void(int level, const std::string& text)>;
    // Runs a Lua chunk; true on failure, with the Lua error text in `error` and the level of its
    // log line in `level` (1, or 2 for a chunk that a request to end the game cut short).
    using LuaRunner = std::function<bool(const std::string& script, std::string& error, int& level)>;

    // Until one is set, lines go to the core log (LogMessage).
    void SetLogFunction(LogFunction function) { log = std::move(function); }
    // Until one is set, Lua blocks are kept as they are and not run.
    void SetLuaRunner(LuaRunner runner) { luaRunner = std::move(runner); }

    // Makes the file `name` (or `name` + ".iet") available in `scripts` and `labelTables`.
    // True when neither name opens (nothing is logged). On success `name` holds the name the
    // file is filed under. A file already filed is not read again.
    [[nodiscard]] bool LoadScript(std::string& name);

    // The debug reload: forgets every loaded file, so the next load reads it from disk.
    void Clear();

    // File name -> its blocks in file order; a block's index is its address.
    std::map<std::string, BlockList> scripts;
    // File name -> label -> block index.
    std::map<std::string, LabelTable> labelTables;

private:
    void Log(int level, const std::string& text) const;
    void RunLuaBlocks(const std::string& name, BlockList& blocks) const;

    LogFunction log;
    LuaRunner luaRunner;
};

// True when a file's bytes are the compiled form: "OSB", then a byte that is not looked at,
// then a zero byte. The fifth byte of a four-byte file is the zero that ends the loaded text.
bool IsCompiledScript(const uint8_t* data, size_t size);

// Reads the compiled form (a whole file, header included) into blocks and labels. Counts
// and lengths come from the file and are trusted no further than its bytes: reading stops
// at the end of the data, and a value that lies beyond it reads as 0 or as the empty text.
void ReadCompiledScript(const uint8_t* data, size_t size, CScriptLibrary::BlockList& blocks,
                        CScriptLibrary::LabelTable& labels);
