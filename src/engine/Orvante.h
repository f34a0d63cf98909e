#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/Caret.h"
#include "context/EngineContext.h"
#include "context/OrvanteInput.h"
#include "lua/LuaHost.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptBlock.h"
#include "script/ScriptLibrary.h"
#include "shell/GameEngine.h"
#include "tags/ClickGlyph.h"
#include "tags/SceneTweens.h"
#include "tags/TagFamily.h"

class CBackLog;
class CDebugging;
class IDebuggerChannelOpener;
class IServerNetwork;
class CBacklogTags;
class CConditionalTags;
class CEventTags;
class CFlowTags;
class CLayerTags;
class CLua;
class CLuaTags;
class CVideoTags;
class CModeTags;
class CSaveTags;
class CNetTags;
class CPixelTags;
class CSoundTags;
class CSystemTags;
class CTextTags;
class CTransitionTags;
class CTweenTags;
class CVariableTags;
class COrvanteTouch;
class CShellOverlay;
class CStage;
class IInputSource;
class IRenderWindow;
class ISoundPlayerFactory;

// The engine object and tag-script interpreter: one per process, made by the main window,
// never copied. It keeps the interpreter: the caret and the call stack, the status machine,
// tag execution, the log and script errors, the name map of every tag, deferred calls and the
// frame update. The tags themselves live in families (src/tags/), each with its share of the
// game's state; the engine builds them in the order of its member table, reads their tables
// into its name map, and calls their steps of the reset and of the frame update. They see the
// engine through IEngineContext.
//
// The engine is also the Lua binding's host: the binding reaches the interpreter, the log, the
// random generator and the hook names through it.
//
// Main thread only.
class COrvante : public IGameEngine, public IEngineContext, public ILuaHost {
public:
    // Receives each finished log line (line feed included) of debug mode 1, in the engine's
    // text encoding. The default writes it to standard output in UTF-8.
    using ConsoleWriter = std::function<void(const std::string& line)>;

    // Debug mode 2 keeps lines here until a debugger link takes them; without a link the
    // oldest lines give way once this much is held.
    static constexpr size_t kMaxTraceBytes = 1 << 20;
    // What a secret parameter's value shows in trace and error lines.
    static constexpr std::string_view kMaskedValue = "****";

    // The stage draws into `window`, the input polls `inputSource` and sounds play through
    // `soundPlayers`. Any may be null (headless): without a window there is no stage and
    // nothing is drawn, without a source there is no input and touch and no key role fires,
    // without players no sound loads.
    COrvante(IRenderWindow* window, std::shared_ptr<IInputSource> inputSource,
             std::shared_ptr<ISoundPlayerFactory> soundPlayers = nullptr);
    COrvante() : COrvante(nullptr, nullptr) {}
    ~COrvante() override;
    COrvante(const COrvante&) = delete;
    COrvante& operator=(const COrvante&) = delete;

    // --- tag table ---
    // The handler registered for a name, or null for a name no family registers.
    const TagFunction* FindTagHandler(const std::string& name) const;
    // Every registered name with its handler.
    const TagMap& TagTable() const { return tagTable; }

    // --- scripts and position ---
    // Makes the file available (".iet" may be appended to `name`); true when it cannot.
    [[nodiscard]] bool LoadScript(std::string& name) { return scriptLibrary.LoadScript(name); }
    // The debug reload without its box; true when a script of the call stack or the caret no
    // longer loads (its name in `failedFile`).
    [[nodiscard]] bool ReloadScripts(std::string& failedFile);
    // Unwinds the calls made inside the right-click script, down to the call into it. Stops
    // when the call stack runs out whatever the depth says.
    void ReturnToRightClickScript();
    const std::vector<CCaret>& CallStack() const override { return callStack; }
    const std::deque<CScriptBlock>& PendingEvents() const { return pendingEvents; }
    bool IsInRightClickScript() const { return rightClickFlag; }
    int32_t RightClickDepth() const { return rightClickDepth; }
    // A loaded game puts the right-click state back as it was saved.
    void SetRightClickState(bool inScript, int32_t depth) {
        rightClickFlag = inScript;
        rightClickDepth = depth;
    }
    // Index up to which a debugger run skips; 0 = none.
    int32_t RunToIndex() const override { return runToIndex; }
    // Asks the stop check (SetStopCheck); a request once seen holds until the frame ends.
    bool StopRequested() override;
    void SetRunToIndex(int32_t index) override { runToIndex = index; }
    size_t DeferredCallCount() const { return deferredCalls.size(); }

    // --- modes and glyph ---
    // Avoid mode: the cover (the mode family) and the muted sound.
    void SetAvoid(bool on);
    void ShowClickGlyph() { clickGlyph->Show(); }
    CClickGlyph& ClickGlyph() { return *clickGlyph; }
    // Sets "s.status.*" and the system variables that describe the engine and the machine.
    void InitSystemVariables();

    // --- save files (SaveFiles.cpp) ---
    // The game state that the autosave modes write, in the save folder.
    static constexpr const char* kAutosaveFile = "autosave.dat";
    // The game's save: SaveGame of IEngineContext. It lives here rather than in the save data
    // because the game state it writes is the engine's and its families' (SerializeState).
    void SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) override;
    void Autosave() override;
    // The global and system data ("saveg.dat", "system.dat"), written when `force` or when the
    // global data changed: what a save without a file name writes.
    void SaveGlobalData(bool force);
    // The same without telling the player of a failure; true when a write failed.
    [[nodiscard]] bool WriteGlobalData(bool force);
    // What the end says when it cuts the save at exit short (core/StopRequest.h:
    // PrepareCutExitSave). Before that save, at each frame and after each tag, whether the
    // script or Lua ran it (a tag may turn the autosave on or off, and what runs next may never
    // return): the files it would write, made again only when they change. As it writes
    // (BeginExitSave, called by SaveGame at the game's end): the files not yet in place.
    void PrepareCutExitSaveBeforeExit();
    void BeginExitSave(bool saveGlobals, const std::string& file);
    // The files that SaveGame writes with these arguments.
    std::vector<std::string> ExitSaveFiles(bool saveGlobals, const std::string& file) const;
    // LoadGame of IEngineContext (LoadGame.cpp): the "load" tag's, and the boot's for the
    // global and system data.
    [[nodiscard]] bool LoadGame(const std::string& file, bool saveGlobalsFirst) override;

    // --- debug server and debugger link ---
    // The system's sockets and shared memory; without them the server never listens and the
    // link never connects.
    void SetDebugTransports(std::shared_ptr<IServerNetwork> network,
                            std::shared_ptr<IDebuggerChannelOpener> channels);
    void StartDebugServer(uint16_t port, const std::string& documentRoot) override;
    void OpenDebuggerLink() override;
    CDebugging& Debugging() { return *debugging; }

    // --- log ---
    void SetConsoleWriter(ConsoleWriter writer);
    void WriteConsole(const std::string& line) override;
    int32_t DebugMode() const override { return debugMode; }
    int32_t DebugLevel() const override { return debugLevel; }
    const std::string& TraceBuffer() const { return traceBuffer; }
    // The block as the log shows it: tag text with the values of secret parameters masked.
    static std::string ToLoggedTagText(const CScriptBlock& block);
    // True when the log must not show the value of `key` in a block named `tagName`.
    static bool IsSecretParam(const std::string& tagName, const std::string& key);

    // --- the families ---
    CModeTags& Modes() { return *modes; }
    CBacklogTags& BacklogTags() { return *backlogTags; }
    CVariableTags& VariableTags() { return *variableTags; }
    CConditionalTags& Conditional() { return *conditional; }
    CSystemTags& SystemTags() { return *systemTags; }
    CEventTags& Events() { return *events; }
    CSoundTags& Sound() { return *sound; }
    CTransitionTags& Transitions() { return *transitions; }
    CTweenTags& Tweens() { return *tweens; }
    CLayerTags& LayerTags() { return *layerTags; }
    CTextTags& Text() { return *text; }
    CLuaTags& LuaTags() { return *luaTags; }
    // The engine's one Lua state.
    CLua& Lua() { return *lua; }

    CSaveTags& SaveTags() { return *saveTags; }
    CNetTags& NetTags() { return *netTags; }

    // --- game state (SaveState.cpp) ---
    // Writes the game state into an open archive, every field of the game-state table in its
    // order; the backlog only when `includeBacklog`. The saved block copy of the caret and of
    // every call-stack frame is first refreshed from the loaded scripts (an empty block when
    // the position is outside them), so a load can find the position again in an edited script.
    void SerializeState(CSerializer& archive, bool includeBacklog);
    // Applies a game-state archive (LoadGame.cpp): the engine's load-form reset, then
    // ReadStateFields; the scripts of the call stack and the caret are loaded and the saved
    // positions repaired when the scripts changed since, or logged when they cannot be
    // placed (in no script the game has, or in a status no game goes on from, which then
    // becomes running); then, in STATUS_RESTORING, the recorded blocks are replayed (message
    // layers, pages, layers, music, sound effects), the saved status comes back (a wait as
    // running) and automatic mode and skipping are off. `version` is the save file's: saves
    // older than 1003 knew a layer colour of 000000 as "none".
    void DeserializeState(CSerializer& archive, int32_t version);
    // The reading half alone, on the engine as it stands: every member the archive holds is
    // set; a missing field leaves its member. The key configuration starts from the default
    // bindings and the backlog empty before their fields are read. The call stack's local
    // variables come back with the variables; frames the data lacks are made empty. The ids
    // of the message layers placed in the layer tree, which only the replay uses, come back
    // in `placedMessageLayers`.
    void ReadStateFields(CSerializer& archive, std::vector<std::string>& placedMessageLayers);
    // The one list of the game-state archive's fields, in the archive's order, for both
    // directions (SaveState.cpp): SerializeState and ReadStateFields are its saving and its
    // loading call. Loading takes the backlog when its field is there, whatever
    // `includeBacklog` says.
    void SyncState(CStateSync& sync, bool includeBacklog, std::vector<std::string>& placedMessageLayers);

    // --- IGameEngine: the main window drives the engine ---
    // One frame: now is the monotonic millisecond clock (64-bit, so no wait wraps). Runs
    // blocks while the status is STATUS_RUN and checks in every other status whether its
    // wait has ended.
    void Update(uint64_t now) override;
    void SetStopCheck(std::function<bool()> check) override { stopCheck = std::move(check); }
    void SetEndNotice(std::function<void()> notice) override { endNotice = std::move(notice); }
    // The boot state with the boot script ("ini.Boot") loaded; true when it cannot be
    // loaded. keepData is false at boot and true for the "reset" tag.
    [[nodiscard]] bool Reset(bool keepData) override;
    void Render() override;
    bool IsEnded() override;
    bool IsSkipping() override;
    bool UsesSoftwareRenderer() override;
    // Says on the log which renderer draws and why, at debug level 2 with the other diagnoses:
    // the log at levels 0 and 1 holds only what the script causes.
    void LogRendererChoice();
    bool OnWindowButton(int button) override;
    void OnWindowSizeChanged() override;
    void ToggleFullscreen(bool maximiseRequest) override;
    void OnWindowPaint() override;
    void SaveAtExit() override;
    uint64_t GetCursorHideTime() override;
    bool IsCursorHiddenByScript() override;
    void SetLastMouseMoveTime(uint64_t time) override;
    uint64_t GetFrameTime() override { return frameTime; }
    CInputBase* GetInput() override;

    // --- IEngineContext: what the families see ---
    CCaret& Caret() override { return caret; }
    void SetStatus(STATUS status) override;
    void RestoreStatus() override;
    [[nodiscard]] bool JumpTo(const std::string& label, const std::string& file) override;
    [[nodiscard]] bool CallLabel(const std::string& file, const std::string& label,
                                 bool emptyTarget) override;
    [[nodiscard]] bool CallsTooDeep(const CScriptBlock& block) override;
    [[nodiscard]] bool ReturnFromCall() override;
    void JumpToBlockTarget(const CScriptBlock& block) override;
    void ExecuteTag(bool restore, CScriptBlock block) override;
    CScriptLibrary& Scripts() override { return scriptLibrary; }
    void ReloadScriptsAndReport(bool showBox) override;
    void ReportError(const CScriptBlock& block, const char* utf8Message) override;
    void LogV(int level, const char* format, va_list args) override;
    void ScriptErrorV(int level, const CScriptBlock& block, const char* format, va_list args) override;
    void SetDebugMode(int32_t mode) override {
        debugMode = mode;
        PublishLogLevel();
    }
    void SetDebugLevel(int32_t level) override {
        debugLevel = level;
        PublishLogLevel();
    }
    CharsetKind Charset() const override { return utf8Mode; }
    COrvanteVariables& Variables() override { return *variables; }
    CSaveData& SaveData() override { return *saveData; }
    CBackLog& Backlog() override { return *backlog; }
    CSceneTweens& SceneTweens() override { return sceneTweens; }
    CStage* Stage() override { return stage.get(); }
    COrvanteInput* EngineInput() override { return input.get(); }
    COrvanteTouch* Touch() override { return touch.get(); }
    COrvanteKeyConfig& KeyConfig() override { return *keyConfig; }
    uint64_t FrameTime() override { return frameTime; }
    const std::string& CurrentMessageLayerName() override { return currentMessageLayerName; }
    void SetCurrentMessageLayerName(const std::string& name) override { currentMessageLayerName = name; }
    [[nodiscard]] bool FireEvent(const CScriptBlock& block, bool* placeMissing = nullptr) override;
    void FireSystemEvent(SYSTEM_EVENT event) override;
    void QueuePendingEvent(const CScriptBlock& block) override { pendingEvents.push_back(block); }
    void Defer(std::function<void()> call) override { deferredCalls.push_back(std::move(call)); }
    void HideClickGlyph() override { clickGlyph->Hide(); }
    [[nodiscard]] std::string TakeGpuOnlyAsk(GpuOnlyAsk ask) override;

    // --- ILuaHost: what the Lua binding sees ---
    IEngineContext& Context() override { return *this; }
    uint32_t NextRandom() override;
    void SetHook(LuaHook hook, const std::string& functionName) override;

private:
    // One pass of the interpretation loop (Update.cpp).
    enum class Pass { NEXT, CHANGED, END };
    Pass RunOneBlock();
    Pass CheckWait(uint64_t now);
    bool HandleRightClick();
    bool HandleModeKeys();
    bool WaitFlagEnded();
    // The load's steps after the fields are read (LoadGame.cpp).
    // `bottom`: the position is the lowest of the call stack (the caret when no call is made).
    void RepairPosition(CCaret& position, bool bottom);
    // The position's file and index: true, with the failure line logged, when no block of a
    // script the game has can be found for it.
    [[nodiscard]] bool FindPositionAgain(CCaret& position, bool bottom);
    void ReplayState(const std::vector<std::string>& placedMessageLayers, int32_t version);
    void ReplayPages();
    // The debugger run's end: the game state saved and loaded again in memory, which builds
    // the screen of the position reached.
    void RoundTripState();
    bool SyncSoundPlays();
    // Runs a handler on the block; at debug level 2 the parameters it never read are logged
    // (Execute.cpp).
    void RunHandler(const TagFunction& handler, CScriptBlock& block, bool restore);
    // Indentation, position and message of one line, then the console or the trace.
    void WriteLogLine(int level, std::string line, const char* format, va_list args);
    // Tells the deadline on the program's end (core/StopRequest.h) what the console shows.
    void PublishLogLevel();
    // Lines of the core services logged by other threads (the surface loader), waiting for
    // the main thread's next frame.
    struct CoreLogQueue;
    void LogQueuedCoreLines();
    // Reads the families' tables into the name map, in the order of the member table.
    void BuildTagTable();

    // ---- members, in the order the engine builds them ----
    // The stage keeps a plain pointer to the input: declared after it, it is released first.
    std::shared_ptr<COrvanteInput> input;
    std::shared_ptr<COrvanteTouch> touch;
    std::shared_ptr<CStage> stage;
    std::shared_ptr<CBackLog> backlog;
    std::shared_ptr<CSaveData> saveData;
    // Released first of all by the destructor, while everything a Lua object may refer to
    // still stands; null only then (the filters are asked only while it is there).
    std::shared_ptr<CLua> lua;
    std::unique_ptr<CModeTags> modes;
    std::unique_ptr<CBacklogTags> backlogTags;
    TagMap tagTable;
    std::shared_ptr<COrvanteKeyConfig> keyConfig;
    std::shared_ptr<COrvanteVariables> variables;
    uint64_t frameTime = 0;
    std::list<std::function<void()>> deferredCalls;
    std::function<bool()> stopCheck;
    std::function<void()> endNotice;
    // The stop check said yes in this frame: it ends after the pass that asked. The check itself
    // answers once in a while only, so a tag that saw the request cannot leave it to the next ask.
    bool stopSeen = false;
    // The save at exit runs: a failed write goes to standard error, not into a box
    // (SaveFiles.cpp).
    bool savingAtExit = false;
    // What PrepareCutExitSaveBeforeExit made the line for: -1 no file ("ini.NoSave"), 0 the
    // global and system data, 1 those and the autosave.
    static constexpr int kNoPreparedExitSave = -2;
    int preparedExitSaveKey = kNoPreparedExitSave;
    // Made before the variable family, whose "get_sound_info" reads it.
    std::unique_ptr<CSoundTags> sound;
    std::unique_ptr<CVariableTags> variableTags;
    CharsetKind utf8Mode;
    // The loaded scripts: `scripts` and `labelTables` live here.
    CScriptLibrary scriptLibrary;
    std::unique_ptr<CConditionalTags> conditional;
    CCaret caret;
    // Back = the latest call. Each entry has its local-variable frame in `variables`:
    // whatever empties the stack (the reset too) drops the frames with it.
    std::vector<CCaret> callStack;
    std::deque<CScriptBlock> pendingEvents;
    std::unique_ptr<CSystemTags> systemTags;
    bool rightClickFlag = false;
    int32_t rightClickDepth = 0;
    std::string traceBuffer;
    int32_t runToIndex = 0;
    int32_t debugMode = 0;
    int32_t debugLevel = 0;
    // The log filter is running.
    bool inLogFilter = false;
    // Level-1 script errors so far: a handler that reported one stopped early.
    uint64_t scriptErrorCount = 0;
    // Tag and parameter names already reported as never read: each pair once per run of the
    // engine (a reset keeps them).
    std::set<std::pair<std::string, std::string>> reportedUnreadParams;
    // The kinds of ask that only the OpenGL renderer draws, logged once per run of the engine.
    std::array<bool, static_cast<size_t>(GpuOnlyAsk::COUNT)> reportedGpuOnlyAsks{};
    // The name of the current message layer ("" is the default one).
    std::string currentMessageLayerName;
    CSceneTweens sceneTweens;
    std::unique_ptr<CClickGlyph> clickGlyph;
    // The message-layer stack, the fonts and the ruby state; built after the glyph settings
    // that its "glyph" tag writes.
    std::unique_ptr<CTextTags> text;
    std::unique_ptr<CTransitionTags> transitions;
    std::unique_ptr<CEventTags> events;
    std::unique_ptr<CFlowTags> flow;
    std::unique_ptr<CTweenTags> tweens;
    std::unique_ptr<CPixelTags> pixels;
    std::unique_ptr<CLayerTags> layerTags;
    std::unique_ptr<CVideoTags> video;
    std::unique_ptr<CLuaTags> luaTags;
    std::unique_ptr<CSaveTags> saveTags;
    std::unique_ptr<CNetTags> netTags;
    ConsoleWriter consoleWriter;
    std::shared_ptr<CoreLogQueue> coreLog;
    std::unique_ptr<CDebugging> debugging;
    // Paints the dialog and the text field for the stage; null without a stage.
    std::unique_ptr<CShellOverlay> shellOverlay;
};
