#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "context/EngineContext.h"
#include "context/OrvanteInput.h"
#include "core/TextEncoding.h"
#include "save/SaveData.h"
#include "script/OrvanteParser.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptLibrary.h"
#include "tags/SceneTweens.h"
#include "tags/TagFamily.h"
#include "text/BackLog.h"

// The engine as a tag family sees it, for testing one family alone: a caret, real variables
// and scripts, and a record of every call a family makes into the engine ("jump file:label",
// "call file:label", "return", "status 4", "restore", "event 0", "fire <tag text>",
// "execute <tag text>", "target <tag text>", "hideglyph", "fullscreen", "reload 1", "save 1 1 file",
// "autosave", "reset 1"). Log
// lines and script errors land in `log` as "<level>: <text>" and "error: <tag text> <message>".
// No stage, no input, no touch unless a test gives them.
class CFakeEngine : public IEngineContext {
public:
    explicit CFakeEngine(CharsetKind charset = UTF_8) : charset(charset), variables(charset) {}

    // Parses `script` (tag text) into blocks, as the engine's parser reads a file.
    static std::vector<CScriptBlock> Blocks(const std::string& script) {
        COrvanteParser parser;
        parser.SetText(script.c_str());
        parser.Parse();
        std::vector<CScriptBlock> out;
        for (const auto& block : parser.blocks)
            out.push_back(*block);
        return out;
    }
    // Runs every block of `script` through the tags of `map`; a name the map lacks fails the
    // test.
    void Run(TagMap& map, const std::string& script, bool restore = false) {
        for (CScriptBlock block : Blocks(script)) {
            const auto handler = map.find(block.name);
            ASSERT_NE(handler, map.end()) << block.name;
            handler->second(block, restore);
        }
    }
    // Takes the recorded calls.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    CCaret& Caret() override { return caret; }
    void SetStatus(STATUS status) override {
        calls.push_back("status " + std::to_string(status));
        if (caret.status != STATUS_RESTORING) caret.SetStatus(status);
    }
    void RestoreStatus() override {
        calls.push_back("restore");
        caret.status = caret.previousStatus;
    }
    bool IsSkipping() override { return skipping; }
    int32_t RunToIndex() const override { return runToIndex; }
    bool StopRequested() override { return stopRequested && stopRequested(); }
    bool JumpTo(const std::string& label, const std::string& file) override {
        calls.push_back("jump " + file + ":" + label);
        return unreachable.count(label) != 0 || unreachable.count(file) != 0;
    }
    bool CallLabel(const std::string& file, const std::string& label, bool emptyTarget) override {
        calls.push_back(std::string(emptyTarget ? "call* " : "call ") + file + ":" + label);
        if (unreachable.count(label) != 0 || unreachable.count(file) != 0) return true;
        ++callDepth;
        return false;
    }
    bool CallsTooDeep(const CScriptBlock& block) override {
        if (callDepth < maxCallDepth) return false;
        log.push_back("too deep: " + block.ToTagText());
        return true;
    }
    bool ReturnFromCall() override {
        calls.push_back("return");
        if (callDepth == 0) return true;
        --callDepth;
        return false;
    }
    void JumpToBlockTarget(const CScriptBlock& block) override {
        calls.push_back("target " + block.ToTagText());
    }
    void ExecuteTag(bool, CScriptBlock block) override { calls.push_back("execute " + block.ToTagText()); }
    CScriptLibrary& Scripts() override { return scripts; }
    void ReloadScriptsAndReport(bool showBox) override {
        calls.push_back(std::string("reload ") + (showBox ? "1" : "0"));
    }
    void ReportError(const CScriptBlock& block, const char* utf8Message) override {
        log.push_back("error: " + block.ToTagText() + " " + utf8Message);
    }
    void LogV(int level, const char* format, va_list args) override {
        char text[kLogBufferSize];
        std::vsnprintf(text, sizeof text, format, args);
        log.push_back(std::to_string(level) + ": " + text);
    }
    void ScriptErrorV(int level, const CScriptBlock& block, const char* format, va_list args) override {
        char text[kLogBufferSize];
        std::vsnprintf(text, sizeof text, format, args);
        log.push_back(std::to_string(level) + ": " + block.ToTagText() + " " + text);
    }
    void SetDebugMode(int32_t mode) override { debugMode = mode; }
    void SetDebugLevel(int32_t level) override { debugLevel = level; }
    int32_t DebugMode() const override { return debugMode; }
    int32_t DebugLevel() const override { return debugLevel; }
    void StartDebugServer(uint16_t port, const std::string& documentRoot) override {
        calls.push_back("debug server " + std::to_string(port) + " " + documentRoot);
    }
    void OpenDebuggerLink() override { calls.push_back("debugger link"); }
    CharsetKind Charset() const override { return charset; }
    COrvanteVariables& Variables() override { return variables; }
    CSaveData& SaveData() override { return saveData; }
    CBackLog& Backlog() override { return *backlog; }
    CSceneTweens& SceneTweens() override { return sceneTweens; }
    CStage* Stage() override { return stage; }
    COrvanteInput* EngineInput() override { return input; }
    COrvanteTouch* Touch() override { return touch; }
    COrvanteKeyConfig& KeyConfig() override { return keyConfig; }
    uint64_t FrameTime() override { return frameTime; }
    const std::string& CurrentMessageLayerName() override { return messageLayerName; }
    void SetCurrentMessageLayerName(const std::string& name) override { messageLayerName = name; }
    bool FireEvent(const CScriptBlock& block, bool* placeMissing = nullptr) override {
        calls.push_back("fire " + block.ToTagText());
        if (placeMissing) *placeMissing = false;
        return block.name.empty();
    }
    void FireSystemEvent(SYSTEM_EVENT event) override { calls.push_back("event " + std::to_string(event)); }
    void QueuePendingEvent(const CScriptBlock& block) override { pending.push_back(block); }
    void Defer(std::function<void()> call) override { deferred.push_back(std::move(call)); }
    void HideClickGlyph() override { calls.push_back("hideglyph"); }
    void ToggleFullscreen(bool) override { calls.push_back("fullscreen"); }
    std::string TakeGpuOnlyAsk(GpuOnlyAsk) override { return {}; } // no stage, no renderer
    void SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) override {
        calls.push_back("save " + std::to_string(includeBacklog) + " " + std::to_string(saveGlobals) +
                        (file.empty() ? "" : " " + file));
    }
    void Autosave() override { calls.push_back("autosave"); }
    bool LoadGame(const std::string& file, bool saveGlobalsFirst) override {
        calls.push_back("load " + std::to_string(saveGlobalsFirst) + " " + file);
        return unloadable.count(file) != 0;
    }
    bool Reset(bool keepData) override {
        calls.push_back("reset " + std::to_string(keepData));
        return false;
    }

    CharsetKind charset;
    COrvanteVariables variables;
    CCaret caret;
    CScriptLibrary scripts;
    COrvanteKeyConfig keyConfig{nullptr};
    CStage* stage = nullptr;
    COrvanteInput* input = nullptr;
    COrvanteTouch* touch = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    std::deque<CScriptBlock> pending;
    std::vector<std::function<void()>> deferred;
    // Save files that LoadGame reports as missing or damaged.
    std::set<std::string> unloadable;
    // Files or labels that jumps and calls cannot reach.
    std::set<std::string> unreachable;
    CSaveData saveData;
    std::shared_ptr<CBackLog> backlog = std::make_shared<CBackLog>(nullptr, CBackLog::VoicePlayer());
    CSceneTweens sceneTweens;
    int callDepth = 0;
    int maxCallDepth = 1 << 30; // CallsTooDeep answers true from this depth on
    bool skipping = false;
    // What StopRequested answers; never a stop when empty.
    std::function<bool()> stopRequested;
    int32_t runToIndex = 0;
    int32_t debugMode = 0;
    int32_t debugLevel = 0;
    uint64_t frameTime = 0;
    std::string messageLayerName;
};
