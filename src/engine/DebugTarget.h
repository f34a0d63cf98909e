#pragma once

#include <map>
#include <string>
#include <vector>

#include "net/DebugServer.h"

class COrvante;

// The engine as the debug server sees it: variables, script positions, surface and glyph
// memory, the glyph cache, the game's files and Lua.
//
// Main thread only, between the frame's tags (the server runs inside the engine update).
class CEngineDebugTarget : public IDebugTarget {
public:
    explicit CEngineDebugTarget(COrvante& engine) : engine(engine) {}

    CharsetKind Charset() const override;
    std::map<std::string, std::string> Variables() override;
    [[nodiscard]] bool FindVariable(const std::string& name, std::string& value) override;
    std::vector<ScriptPosition> ScriptPositions() override;
    MemoryUse Memory() override;
    void SaveFontCache() override;
    [[nodiscard]] bool RealPath(const std::string& path, std::string& real) override;
    [[nodiscard]] bool ReadDocument(const std::string& path, std::string& bytes) override;
    [[nodiscard]] bool RunLua(const std::string& code) override;
    [[nodiscard]] bool CallLua(const std::string& function) override;
    void ClearLuaResult() override;
    std::string LuaResult() override;

private:
    COrvante& engine;
};
