#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/CharsetKind.h"
#include "core/Serializer.h"
#include "core/Point.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptBlock.h"
#include "script/ScriptLibrary.h"
#include "shell/GameEngine.h"

class CSoundLoaders;
class CSoundManager;
class ISoundPlayerFactory;
class COrvanteLayer;
class COrvanteTouch;
class CLayerSet;
class CStage;
class IInputSource;
class IRenderWindow;

// The engine object and tag-script interpreter: one per process, made by the main window,
// never copied. It runs script blocks through its tag table, keeps the execution position
// (caret and call stack) and writes the developer's log.
//
// Members of the subsystems that are not part of the engine yet (backlog, save data, Lua,
// sound, HTTP, debugger link) join with those subsystems.
class COrvante : public IGameEngine {
public:
    enum STATUS : int32_t {
        STATUS_RUN = 0,
        STATUS_CLICK_WAIT = 1,
        STATUS_TRANSITION = 2,
        STATUS_STOP = 3,
        STATUS_WAIT = 4,
        STATUS_HIDDEN = 5,
        STATUS_BACKLOG = 6,
        STATUS_VIDEO = 7,
        STATUS_HTTP = 8,
        STATUS_DIALOG = 9,
        STATUS_RESTORING = 13,
        STATUS_END = 14,
    };

    // The engine events with one block each, in the order of their tags.
    enum SYSTEM_EVENT : int32_t {
        EVENT_AUTOMODE_IN,
        EVENT_AUTOMODE_OUT,
        EVENT_COMMANDSKIP_IN,
        EVENT_COMMANDSKIP_OUT,
        EVENT_CONTROLSKIP_IN,
        EVENT_CONTROLSKIP_OUT,
        EVENT_HIDE_IN,
        EVENT_HIDE_OUT,
        EVENT_BACKLOG_IN,
        EVENT_BACKLOG_OUT,
        EVENT_DIRCHG,
        SYSTEM_EVENT_COUNT,
    };

    // The click-wait glyph of one message layer, set by the "glyph" tag.
    class CGlyphInfo : public ISerializable {
    public:
        // Carried inside the message layer after the last character.
        bool homing = false;
        // A glyph at click waits not followed by a page break, and at those that are.
        bool lineGlyphOn = false;
        bool pageGlyphOn = false;
        std::string lineGlyphLayer;
        std::string pageGlyphLayer;
        // Where a homing glyph sits.
        TPoint<int> lineGlyphOffset;
        TPoint<int> pageGlyphOffset;

        // Fields 1 homing, 2 and 3 the switches, 4 and 5 the paths, 6 to 9 the offsets; a
        // missing field keeps the current value.
        void Serialize(CSerializer& archive) override;
        void Deserialize(CSerializer& archive) override;
    };
    // An indicator layer of a message layer (automatic mode, backlog).
    class CIconInfo : public ISerializable {
    public:
        bool iconOn = false;
        std::string iconLayer;

        void Serialize(CSerializer& archive) override;
        void Deserialize(CSerializer& archive) override;
    };

    class CCaret;            // OrvanteCaret.h
    class COrvanteInput;     // OrvanteInput.h
    class COrvanteKeyConfig; // OrvanteInput.h

    // Every tag handler: the block (a copy the handler may change) and whether a saved game
    // is being replayed.
    using TagHandler = void (COrvante::*)(CScriptBlock& block, bool restore);
    // Receives each finished log line (line feed included) of debug mode 1, in the engine's
    // text encoding. The default writes it to standard output in UTF-8.
    using ConsoleWriter = std::function<void(const std::string& line)>;

    // One formatted message is cut to this many bytes (never inside a character).
    static constexpr size_t kLogBufferSize = 10240;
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
    ~COrvante();
    COrvante(const COrvante&) = delete;
    COrvante& operator=(const COrvante&) = delete;

    // --- text encodings ---
    bool IsUtf8() const { return utf8Mode != SHIFT_JIS; }
    // Text from a UTF-8 source (dialog, text field, IME) in the engine's encoding.
    std::string FromUtf8(std::string_view text) const;
    // Engine text for a UTF-8 consumer.
    std::string ToUtf8(std::string_view text) const;

    // --- tag table ---
    // Every tag name of the engine, in table order (151 names).
    static const std::vector<std::string_view>& AllTagNames();
    // The handler registered for a name, or null (an unknown name, or a tag whose handler
    // is not part of the engine yet).
    TagHandler FindTagHandler(const std::string& name) const;

    // --- execution (OrvanteExecute.cpp) ---
    // Runs one block: "$" parameters, trace, handler or macro, else the unknown-tag error.
    void ExecuteTag(bool restore, CScriptBlock block);
    // Makes the file available (".iet" may be appended to `name`); true when it cannot.
    bool LoadScript(std::string& name) { return scriptLibrary.LoadScript(name); }

    // --- position (OrvanteFlow.cpp) ---
    // Goes to `label` in `file` (empty file: the caret's; empty label: the first block).
    bool JumpTo(const std::string& label, const std::string& file);
    // Pushes the caret and a local-variable frame, then jumps; emptyTarget with no file and
    // no label leaves an empty caret so a handler runs as a call of its own.
    bool CallLabel(const std::string& file, const std::string& label, bool emptyTarget);
    // Back to the caller; true (nothing changed) when the call stack is empty.
    bool ReturnFromCall();
    // The debug reload: every loaded script is dropped and the scripts of the call stack and
    // the caret loaded again, positions unchanged. True when one of them no longer loads.
    bool ReloadScripts(std::string& failedFile);
    // ReloadScripts, then (with showBox) a message box that says what happened.
    void ReloadScriptsAndReport(bool showBox);
    // Unwinds the calls made inside the right-click script, down to the call into it. Stops
    // when the call stack runs out whatever the depth says.
    void ReturnToRightClickScript();

    // --- events and modes (OrvanteEvents.cpp, OrvanteModes.cpp) ---
    // Runs an event block: jumps to or calls its place, then its handler; false when it fired,
    // true when not (empty block, or a place that cannot be reached).
    bool FireEvent(const CScriptBlock& block);
    // Fires a system event's block.
    bool FireSystemEvent(SYSTEM_EVENT event) { return FireEvent(systemEventBlocks[event]); }
    void SetAutoMode(bool on, bool force);
    void SetSkipAllowed(bool allowed);
    void SetCommandSkip(bool on, bool force);
    void SetControlSkip(bool on);
    // Covers the game with the avoid picture above everything and mutes it, or uncovers it.
    void SetAvoid(bool on);

    // --- click-wait glyph, fades and completion functions (OrvanteGlyph.cpp) ---
    // Shows the current message layer's line or page glyph while a click wait waits.
    void ShowClickGlyph();
    void HideClickGlyph();
    // Fades the layer at the path in to its show opacity, or out to 0, over a second.
    void FadeInLayer(const std::string& path);
    void FadeOutLayer(const std::string& path);
    // What a layer-event tag binds to a layer: runs the block now, or after the status that
    // forbids it is left. Without `unlimited` one click and one rollover are taken a frame.
    void OnLayerEvent(int eventType, bool unlimited, const CScriptBlock& block);
    // The end of a transition: the back state shows, the status returns.
    void OnTransitionFinished();
    // Ends the running transition at once (a click, skipping, a window button).
    void FinishTransition();
    // The text of a UTF-8 source stored in a variable in the engine's encoding.
    void SetVariableFromUtf8(const std::string& name, const std::string& text);
    // Hiding and showing the message window (the hide role and the unhide role).
    void HideMessageWindow();
    void ShowMessageWindow();
    // Sets "s.status.*" and the system variables that describe the engine and the machine.
    void InitSystemVariables();
    // Feeds "s.bgmvol", "s.sevol" and the "s.segain." channel gains into the sound managers.
    void ApplyVolumes();

    // --- log (OrvanteLog.cpp) ---
    // Formats are system messages written in UTF-8 in the sources; arguments go in as they
    // are (engine text).
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void ScriptError(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // A level-1 script error with one of the engine's messages, written in UTF-8 in the
    // sources and shown in the engine's encoding.
    void ReportError(const CScriptBlock& block, const char* utf8Message);
    void WriteConsole(const std::string& line);
    void SetConsoleWriter(ConsoleWriter writer);
    // The block as the log shows it: tag text with the values of secret parameters masked.
    static std::string ToLoggedTagText(const CScriptBlock& block);
    // True when the log must not show the value of `key` in a block named `tagName`.
    static bool IsSecretParam(const std::string& tagName, const std::string& key);

    // --- tag handlers ---
    void EmptyHandler(CScriptBlock& block, bool restore);
    void TagDebugprint(CScriptBlock& block, bool restore);

    // Flow, wait and call tags
    // (TagsFlow.cpp)
    void TagGoto(CScriptBlock& block, bool restore);
    void TagTag(CScriptBlock& block, bool restore);
    void TagJump(CScriptBlock& block, bool restore);
    void TagCall(CScriptBlock& block, bool restore);
    void TagReturn(CScriptBlock& block, bool restore);
    void TagExit(CScriptBlock& block, bool restore);
    void TagClickWait(CScriptBlock& block, bool restore);
    void TagStop(CScriptBlock& block, bool restore);
    void TagWait(CScriptBlock& block, bool restore);
    void TagCallnative(CScriptBlock& block, bool restore);
    // The current message layer shows the text written so far ("@", "stop", timed "wait").
    void RevealText();
    // Moves the caret to the block's jump target; a target that is absent or outside the
    // current file's blocks means the end of the file, never its first block.
    void JumpToBlockTarget(const CScriptBlock& block);

    // Conditional, loop, file and macro-list tags
    // (TagsConditional.cpp)
    void TagIf(CScriptBlock& block, bool restore);
    void TagFile(CScriptBlock& block, bool restore);
    void TagMacroadd(CScriptBlock& block, bool restore);
    void TagMacrodel(CScriptBlock& block, bool restore);

    // Rebinds a key role (TagsInput.cpp).
    void TagKeyconfig(CScriptBlock& block, bool restore);

    // System, window and debug tags (TagsSystem.cpp)
    void TagDebug(CScriptBlock& block, bool restore);
    void TagDebugreload(CScriptBlock& block, bool restore);
    void TagCaption(CScriptBlock& block, bool restore);
    void TagOpenbrowser(CScriptBlock& block, bool restore);
    void TagMouse(CScriptBlock& block, bool restore);
    void TagRclick(CScriptBlock& block, bool restore);
    void TagAvoid(CScriptBlock& block, bool restore);
    void TagSlider(CScriptBlock& block, bool restore);
    void TagUidel(CScriptBlock& block, bool restore);
    // Shows or hides the system cursor over the main window.
    void ShowSystemCursor(bool show);

    // Mode tags (TagsModes.cpp)
    void TagAutomode(CScriptBlock& block, bool restore);
    void TagSkip(CScriptBlock& block, bool restore);
    void TagAlreadyread(CScriptBlock& block, bool restore);
    void TagHide(CScriptBlock& block, bool restore);
    void TagExec(CScriptBlock& block, bool restore);

    // Event tags of the engine's own events (OrvanteEvents.cpp)
    void TagSeton(CScriptBlock& block, bool restore);
    void TagDelon(CScriptBlock& block, bool restore);
    // The seton and delon names of the key-push, window-button and system events; the layer,
    // video and sound events bind to their objects and join with them.
    static std::vector<std::string> EngineEventTagNames();

    // The variable tag and its system functions
    // (TagsVariable*.cpp)
    void TagVar(CScriptBlock& block, bool restore);

    // Frame update, status machine and reset
    // (OrvanteUpdate.cpp, OrvanteReset.cpp); the main window drives the engine through
    // IGameEngine.
    // One frame: now is the monotonic millisecond clock (64-bit, so no wait wraps). Runs
    // blocks while the status is STATUS_RUN and checks in every other status whether its
    // wait has ended.
    void Update(uint64_t now) override;
    // Changes the status with its side effects; refused while a saved game is restored.
    void SetStatus(STATUS status);
    // Back to the previous status (which stays as it was).
    void RestoreStatus();
    bool IsEnded() override;
    // Skipping is allowed and a skip mode is on, or the debugger runs to a block.
    bool IsSkipping() override;
    // The boot state with the boot script ("ini.Boot") loaded; true when it cannot be
    // loaded. keepData is false at boot and true for the "reset" tag.
    bool Reset(bool keepData) override;
    void Render() override;
    bool UsesSoftwareRenderer() override;
    bool OnWindowButton(int button) override;
    void OnWindowSizeChanged() override;
    void ToggleFullscreen(bool maximiseRequest) override;
    void OnWindowPaint() override;
    void SaveAtExit() override;
    uint64_t GetCursorHideTime() override { return cursorHideTime; }
    bool IsCursorHiddenByScript() override;
    void SetLastMouseMoveTime(uint64_t time) override { lastMouseMoveTime = time; }
    uint64_t GetFrameTime() override { return frameTime; }
    CInputBase* GetInput() override;

    // ---- members, in the order the engine builds them ----
    // The stage keeps a plain pointer to the input: declared after it, it is released first.
    std::shared_ptr<COrvanteInput> input;
    std::shared_ptr<COrvanteTouch> touch;
    std::shared_ptr<CStage> stage;
    // Mode flags.
    bool clickEventGuard = false;
    bool rolloverEventGuard = false;
    bool autoModeAllowed = false;
    bool autoMode = false;
    bool skipAllowed = true;
    bool commandSkip = false;
    bool controlSkip = false;
    bool avoidMode = false;
    // Automatic-mode options: the click role or a "stop" ends automatic mode.
    bool autoModeStopByClick = true;
    bool autoModeStopByStop = true;
    // The sound-effect ids whose one-shot sounds hold an automatic advance.
    std::vector<std::string> autoModeSyncSounds;
    // The picture avoid mode covers the game with, and what a window button does meanwhile
    // (0 swallowed, 1 left to the window, 2 avoid mode ends first).
    std::string avoidFile;
    int32_t avoidWindowButtonMode = 0;
    // The "skip" tag's "unread": command skip goes on through unread text.
    bool unreadSkipAllowed = false;
    std::unordered_map<std::string, TagHandler> tagTable;
    std::shared_ptr<COrvanteKeyConfig> keyConfig;
    std::shared_ptr<COrvanteVariables> variables;
    uint64_t frameTime = 0;
    std::list<std::function<void()>> deferredCalls;
    std::mt19937 randomEngine;
    CharsetKind utf8Mode;
    // The loaded scripts: `scripts` and `labelTables` live here.
    CScriptLibrary scriptLibrary;
    std::vector<std::string> macroFiles;
    std::map<std::string, std::set<int>> alreadyRead;
    bool alreadyReadTracking = true;
    bool currentBlockAlreadyRead = false;
    // The caret's class is completed after this one, so the engine holds it through a
    // pointer; a vector, unlike a deque, may name a type completed later. Back = latest call.
    std::unique_ptr<CCaret> caret;
    // Each entry has its local-variable frame in `variables`: whatever empties the stack
    // (the reset too) drops the frames with it.
    std::vector<CCaret> callStack;
    std::deque<CScriptBlock> pendingEvents;
    bool rightClickRequested = false;
    bool hideRequested = false;
    bool backlogRequested = false;
    bool rightClickAllowed = false;
    std::string rightClickFile = "rclick.iet";
    bool rightClickFlag = false;
    int32_t rightClickDepth = 0;
    int32_t autosaveMode = 0;
    std::string traceBuffer;
    int32_t runToIndex = 0;
    int32_t debugMode = 0;
    int32_t debugLevel = 0;
    // Automatic cursor hiding: idle time before the cursor hides (0 = never) and the time of
    // the last mouse move (0 = hidden already, or no move yet).
    // The name of the current message layer ("" is the default one).
    std::string currentMessageLayerName;
    // Hide options: the hide role works, and the layers faded out while the window is hidden.
    bool hideAllowed = false;
    std::set<std::string> hideList;
    // Glyph settings and automatic-mode indicators per message layer; the holder a homing
    // glyph travels in; the path of the shown glyph (empty: none shown), with the glyph's
    // layer and whether it was homing, so it is hidden the way it was shown.
    std::map<std::string, CGlyphInfo> glyphs;
    std::map<std::string, CIconInfo> autoModeIcons;
    std::shared_ptr<COrvanteLayer> glyphHolder;
    std::string shownGlyph;
    std::shared_ptr<CLayerSet> shownGlyphLayer;
    bool shownGlyphHoming = false;
    // Id of the running transition's tween; 0 when none runs.
    int32_t transitionTweenId = 0;
    // The "mouse" tag hid the cursor.
    bool cursorHidden = false;
    uint64_t cursorHideTime = 0;
    uint64_t lastMouseMoveTime = 0;
    // Event blocks of the engine's own events: key pushes (decided, and pushed or repeating),
    // window buttons (per button, else the default) and the system events.
    std::map<int, CScriptBlock> pushHandlers;
    std::map<int, CScriptBlock> repeatPushHandlers;
    std::map<int, CScriptBlock> windowButtonHandlers;
    CScriptBlock windowButtonDefault;
    std::array<CScriptBlock, SYSTEM_EVENT_COUNT> systemEventBlocks;
    // Sound: the loaders, the players' factory, the music and the sound-effect managers, the
    // music playing and the one coming, and the sound-effect channels (name -> sound id).
    std::shared_ptr<CSoundLoaders> soundLoaders;
    std::shared_ptr<ISoundPlayerFactory> soundPlayerFactory;
    std::shared_ptr<CSoundManager> musicManager;
    int32_t currentMusicId = 0;
    int32_t nextMusicId = 0;
    std::shared_ptr<CSoundManager> seManager;
    std::map<std::string, int32_t> seChannels;

private:
    void RegisterTagHandlers();
    // Indentation, position and message of one line, then the console or the trace.
    void WriteLogLine(int level, std::string line, const char* format, va_list args);

    ConsoleWriter consoleWriter;
};
