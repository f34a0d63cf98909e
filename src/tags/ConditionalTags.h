#pragma once

#include <string>
#include <vector>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

// The conditional and loop tags ("if", "elseif" and "loop" evaluate their compiled estimate),
// the file tag, and the macro-list tags. It keeps the macro files, which the engine searches,
// last added first, for a tag name it has no handler for.
class CStateSync;

class CConditionalTags {
public:
    explicit CConditionalTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    const std::vector<std::string>& MacroFiles() const { return macroFiles; }
    // The reset: {"macro.iet"}.
    void ResetMacroFiles() { macroFiles = {"macro.iet"}; }
    // Save field: the macro files in search order, saved and loaded alike.
    void SyncFields(CStateSync& sync);

    void TagIf(CScriptBlock& block, bool restore);
    void TagFile(CScriptBlock& block, bool restore);
    void TagMacroadd(CScriptBlock& block, bool restore);
    void TagMacrodel(CScriptBlock& block, bool restore);

private:
    IEngineContext& engine;
    std::vector<std::string> macroFiles;
};
