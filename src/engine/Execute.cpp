#include <string>

#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "tags/ConditionalTags.h"

namespace {

constexpr char kInternalPrefix = '\v';
constexpr const char* kUnknownTag = "未知のタグ、または未定義のマクロです。";
constexpr const char* kBadExpression = "パラメータ %s の式を計算できないため、値は空になります。(%s)";

} // namespace

bool COrvante::IsSecretParam(const std::string& tagName, const std::string& key) {
    // The account of a save synchronisation, and every value of a posted form.
    if (tagName == "unison") return key == "pass" || key == "id";
    if (tagName == "httppost") return key.compare(0, 5, "value") == 0;
    return false;
}

std::string COrvante::ToLoggedTagText(const CScriptBlock& block) {
    bool secret = false;
    for (const auto& entry : block.params)
        secret = secret || IsSecretParam(block.name, entry.first);
    if (!secret) return block.ToTagText();
    CScriptBlock masked = block;
    for (auto& [key, value] : masked.params)
        if (IsSecretParam(block.name, key)) value = kMaskedValue;
    return masked.ToTagText();
}

void COrvante::ExecuteTag(bool restore, CScriptBlock block) {
    if (block.name.empty()) return;
    const bool trace = debugMode != 0 && !restore && block.name[0] != kInternalPrefix;

    std::string traceText;
    for (auto& [key, value] : block.params) {
        const bool shown = trace && (key.empty() || key[0] != kInternalPrefix);
        const bool secret = shown && IsSecretParam(block.name, key);
        if (shown) traceText += " " + key + "=\"" + (secret ? std::string(kMaskedValue) : value) + "\"";
        size_t dollars = 0;
        while (dollars < value.size() && value[dollars] == '$')
            ++dollars;
        if (dollars == 0) continue;
        // Each evaluation takes the previous result as its expression: "$$a" reads the
        // variable named by a.
        std::string result = value.substr(dollars);
        for (size_t i = 0; i < dollars; ++i) {
            std::string expression = std::move(result);
            if (variables->Evaluate(expression, result)) {
                // The tag runs with the empty value, as it always has; the game maker sees why.
                const bool hidden = IsSecretParam(block.name, key);
                ScriptError(2, block, kBadExpression, key.c_str(),
                            hidden ? std::string(kMaskedValue).c_str() : expression.c_str());
                break;
            }
        }
        value = std::move(result);
        if (shown) {
            traceText += '(';
            traceText += secret ? std::string_view(kMaskedValue) : std::string_view(value);
            traceText += ')';
        }
    }
    if (trace) {
        if (block.line > 0) {
            Log(3, "%s(%d): [%s%s]", caret.file.c_str(), block.line, block.name.c_str(), traceText.c_str());
        } else if (block.line < 0) {
            Log(3, "%s(%d): [%s%s]", block.file.c_str(), -block.line, block.name.c_str(), traceText.c_str());
        } else {
            Log(3, "[%s%s]", block.name.c_str(), traceText.c_str());
        }
    }

    // The tag filter sees the tags of script files only: tags that Lua issues carry negative
    // lines, and a replayed game must rebuild what was recorded.
    if (!restore && block.line >= 0 && lua && lua->HasFilter(CLua::Filter::TAG)) {
        int result = 0;
        if (lua->ApplyTagFilter(block, result)) {
            Log(lua->FailureLevel(), "[Lua] TagFilter %s: %s", block.name.c_str(), lua->ResultText().c_str());
        } else if (result != 0) {
            return; // the filter took the tag
        }
    }

    if (const TagFunction* handler = FindTagHandler(block.name)) {
        RunHandler(*handler, block, restore);
        // The tag may have turned the autosave on or off, and the next thing to run, a tag of
        // the script or the rest of the Lua that ran this one, may never return.
        PrepareCutExitSaveBeforeExit();
        return;
    }
    // A macro: the file added last wins.
    const std::vector<std::string>& macroFiles = conditional->MacroFiles();
    if (!macroFiles.empty() && CallsTooDeep(block)) return;
    for (auto file = macroFiles.rbegin(); file != macroFiles.rend(); ++file) {
        if (CallLabel(*file, block.name, false)) continue;
        COrvanteVariables* frame = variables->TopFrame();
        for (const auto& [key, value] : block.params)
            frame->SetString(key, value);
        return;
    }
    ReportError(block, kUnknownTag);
}

void COrvante::RunHandler(const TagFunction& handler, CScriptBlock& block, bool restore) {
    // Nothing is watched when nothing would be logged, nor for what the script did not write
    // as it stands: a replayed game, the compiled jumps, and an event's handler tag, which
    // runs with the event's own parameters (FireEvent) whether it reads them or not. Nor while
    // a debugger runs to a block: the tags on the way leave out their work (pictures, sounds,
    // transitions, waits) and the parameters of that work with it.
    const bool watched = !restore && debugMode != 0 && debugLevel >= 2 && runToIndex == 0 &&
                         block.name[0] != kInternalPrefix &&
                         !(block.HasParam("handler") && block.GetParam("handler") == block.name);
    if (!watched) {
        handler(block, restore);
        return;
    }
    // Taken before the handler runs: it may change its block, and a jump changes the caret.
    std::string shown;
    if (block.line > 0) {
        shown = caret.file + "(" + std::to_string(block.line) + "): ";
    } else if (block.line < 0 && !block.file.empty()) {
        shown = block.file + "(" + std::to_string(-static_cast<int64_t>(block.line)) + "): ";
    }
    shown += ToLoggedTagText(block);
    const std::string tagName = block.name;
    CParamReads reads(block.params);
    block.WatchReads(&reads);
    const uint64_t errorsBefore = scriptErrorCount;
    handler(block, restore);
    block.WatchReads(nullptr);
    // A handler that reported an error may have stopped before the parameters it reads: its
    // error is what the game maker needs to see.
    if (scriptErrorCount != errorsBefore) return;

    std::string names;
    for (const std::string& key : reads.Unread()) {
        if (!key.empty() && key[0] == kInternalPrefix) continue;
        if (!reportedUnreadParams.emplace(tagName, key).second) continue;
        if (!names.empty()) names += ", ";
        names += key;
    }
    if (!names.empty()) Log(2, "%s パラメータ %s はここでは使われません。", shown.c_str(), names.c_str());
}
