#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/GpuOnlyAsk.h"
#include "core/CharsetKind.h"
#include "core/FileDiagnosis.h"
#include "core/TextEncoding.h"

class CScriptBlock;
class CScriptLibrary;
class COrvanteVariables;
class COrvanteTouch;
class CBackLog;
class CSaveData;
class CSceneTweens;
class CStage;
class CCaret;            // context/Caret.h
class COrvanteInput;     // context/OrvanteInput.h
class COrvanteKeyConfig; // context/OrvanteInput.h

// What a tag family sees of the engine: the interpreter's status and position, jumps, calls
// and returns, the log and script errors, the variables, the stage, events and deferred
// calls. The engine object implements it; tests implement it with a fake. A family that needs
// another family gets it in its constructor instead of through here.
//
// Everything here runs on the main thread. Functions that can fail return true on failure.
class IEngineContext {
public:
    // The interpreter's status, kept in the caret with the previous one.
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

    // One formatted message is cut to this many bytes (never inside a character).
    static constexpr size_t kLogBufferSize = 10240;
    // Calls in progress at most. Real games nest a few dozen; a script that calls itself
    // without end would otherwise take memory until the process is killed.
    static constexpr size_t kMaxCallDepth = 10000;

    virtual ~IEngineContext() = default;

    // --- status and position ---
    virtual CCaret& Caret() = 0;
    // Changes the status with its side effects; refused while a saved game is restored.
    virtual void SetStatus(STATUS status) = 0;
    // Back to the previous status (which stays as it was); fires the pending events.
    virtual void RestoreStatus() = 0;
    // Skipping is allowed and a skip mode is on, or the debugger runs to a block.
    virtual bool IsSkipping() = 0;
    // The index of the block the debugger runs to without showing anything; 0 = no such run.
    // Layers made meanwhile have no pictures.
    virtual int32_t RunToIndex() const = 0;
    // Whether the game is asked to end (a termination signal, the window's close): a tag that
    // waits inside itself ends its wait at once. Once true, the frame ends after the running
    // tag, before the next block, and the script goes on from there at the next frame.
    virtual bool StopRequested() = 0;
    // Goes to `label` in `file` (empty file: the caret's; empty label: the first block).
    [[nodiscard]] virtual bool JumpTo(const std::string& label, const std::string& file) = 0;
    // Pushes the caret and a local-variable frame, then jumps; emptyTarget with no file and
    // no label leaves an empty caret so that a handler runs as a call of its own. True when
    // the place cannot be reached or the call stack is full.
    [[nodiscard]] virtual bool CallLabel(const std::string& file, const std::string& label,
                                         bool emptyTarget) = 0;
    // True, with a script error at the calling block, when the call stack is full: one more
    // call would nest deeper than kMaxCallDepth. Callers ask before CallLabel, so that the
    // error names the cause rather than a missing place.
    [[nodiscard]] virtual bool CallsTooDeep(const CScriptBlock& block) = 0;
    // Back to the caller; true (nothing changed) when the call stack is empty.
    [[nodiscard]] virtual bool ReturnFromCall() = 0;
    // Moves the caret to a compiled jump block's target; a target that is absent or outside
    // the current file's blocks means the end of the file, never its first block.
    virtual void JumpToBlockTarget(const CScriptBlock& block) = 0;
    // Runs one block: "$" parameters, trace, handler or macro, else the unknown-tag error.
    virtual void ExecuteTag(bool restore, CScriptBlock block) = 0;
    // The loaded scripts.
    virtual CScriptLibrary& Scripts() = 0;
    // The debug reload: every loaded script dropped and the scripts of the call stack and the
    // caret loaded again; with showBox a message box says what happened.
    virtual void ReloadScriptsAndReport(bool showBox) = 0;

    // --- log and script errors ---
    // Formats are system messages written in UTF-8 in the sources; arguments go in as they
    // are (engine text). Lines are indented by the call depth and kept to the debug level.
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        va_list args;
        va_start(args, format);
        LogV(level, format, args);
        va_end(args);
    }
    // A script error: the block's place, the block as tag text, then the message.
    void ScriptError(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5))) {
        va_list args;
        va_start(args, format);
        ScriptErrorV(level, block, format, args);
        va_end(args);
    }
    // A level-1 script error with one of the engine's messages, written in UTF-8 in the
    // sources and shown in the engine's encoding.
    virtual void ReportError(const CScriptBlock& block, const char* utf8Message) = 0;
    virtual void LogV(int level, const char* format, va_list args) = 0;
    virtual void ScriptErrorV(int level, const CScriptBlock& block, const char* format, va_list args) = 0;
    // The "debug" tag's mode and level.
    virtual void SetDebugMode(int32_t mode) = 0;
    virtual void SetDebugLevel(int32_t level) = 0;
    virtual int32_t DebugMode() const = 0;
    virtual int32_t DebugLevel() const = 0;
    // Whether a line of `level` is written now.
    bool LogsAt(int level) const { return DebugMode() != 0 && DebugLevel() >= level; }
    // Where a picture, sound, video, font or script cannot be used, the line after the tag's
    // own message: at debug level 2 it names the file that `name` resolved to and whether it
    // is missing, of a format the engine does not read, or damaged (core/FileDiagnosis.h).
    // `files` opens names as the loader did (null: plain files and packs) and `extensions`
    // are those the loader tried after the bare name. Below level 2 nothing is looked at.
    void ReportUnusableFile(FileUse use, const std::string& name, CFileFactory* files = nullptr,
                            const std::vector<std::string>& extensions = {}) {
        if (LogsAt(2)) LogFileDiagnosis(use, DiagnoseFile(use, name, files, extensions));
    }
    // The worded diagnosis at level 2, for a caller that looked at it first.
    void LogFileDiagnosis(FileUse use, const FileDiagnosis& diagnosis) {
        const std::string text = DescribeFileProblem(use, diagnosis);
        if (!text.empty()) Log(2, "%s", FromUtf8(text).c_str());
    }
    // The debug HTTP server on `port` (loopback only) serving `documentRoot`, replacing the
    // one before; nothing when the engine has no network.
    virtual void StartDebugServer(uint16_t port, const std::string& documentRoot) = 0;
    // The link to an external debugger for debug mode 2, made once: a link exists for good.
    virtual void OpenDebuggerLink() = 0;

    // --- text ---
    // The engine's text encoding: UTF-8 unless it is Shift_JIS.
    virtual CharsetKind Charset() const = 0;
    bool IsUtf8() const { return Charset() != SHIFT_JIS; }
    // Text from a UTF-8 source (dialog, text field, IME) in the engine's encoding.
    std::string FromUtf8(std::string_view text) const {
        return IsUtf8() ? std::string(text) : Utf8ToSjis(text);
    }
    // Whether the engine's encoding can hold UTF-8 text exactly (what the player types into a
    // Shift_JIS game may have no Shift_JIS form).
    bool CanHoldUtf8(std::string_view text) const {
        std::string converted;
        return IsUtf8() || !ConvertText(text, TextEncoding::UTF_8, TextEncoding::CP932, converted);
    }
    // Engine text for a UTF-8 consumer.
    std::string ToUtf8(std::string_view text) const {
        return IsUtf8() ? std::string(text) : SjisToUtf8(text);
    }

    // --- what the engine owns ---
    virtual COrvanteVariables& Variables() = 0;
    // The recorded blocks that rebuild a loaded game; handlers record only when not restoring.
    virtual CSaveData& SaveData() = 0;
    // The pages shown before, with their display.
    virtual CBackLog& Backlog() = 0;
    // The text tweens of every message window ("scetween").
    virtual CSceneTweens& SceneTweens() = 0;
    // Null for a headless engine.
    virtual CStage* Stage() = 0;
    // Null without an input source.
    virtual COrvanteInput* EngineInput() = 0;
    virtual COrvanteTouch* Touch() = 0;
    virtual COrvanteKeyConfig& KeyConfig() = 0;
    // The now of the current frame (the monotonic millisecond clock).
    virtual uint64_t FrameTime() = 0;
    // The name of the current message layer ("" is the default one).
    virtual const std::string& CurrentMessageLayerName() = 0;
    // The message-layer switch names the new current layer (the stage's choice is its own).
    virtual void SetCurrentMessageLayerName(const std::string& name) = 0;

    // --- saving ---
    // Saves into the save folder: with a file name the Lua hook "onSave" and then the game
    // state (the backlog only when `includeBacklog`); then the global and system data when
    // `saveGlobals` or when the global data changed. Failures are logged, never raised: the
    // game goes on.
    virtual void SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) = 0;
    // The save of a click wait or a stop: nothing while skipping; "autosave.dat" in autosave
    // mode 2 (the save family's "autosave" tag), else only changed global and system data.
    virtual void Autosave() = 0;
    // Loads a save file from the save folder: a game state replaces the game and rebuilds its
    // screen and sounds, global or system data are applied; then the Lua hook "onLoad". With
    // `saveGlobalsFirst` the global and system data are written before. True when the file
    // is missing or damaged: the game then stays as it was (logged, a missing file silently).
    [[nodiscard]] virtual bool LoadGame(const std::string& file, bool saveGlobalsFirst) = 0;
    // The engine back to its boot state with the boot script loaded again ("reset" tag: the
    // global and system data stay). True when the boot script cannot be loaded (logged).
    [[nodiscard]] virtual bool Reset(bool keepData) = 0;

    // --- events and deferred calls ---
    // Runs an event block: jumps to or calls its place, then its handler. True when it did
    // not fire (an empty block, a filter that refused it, or a place that cannot be reached);
    // `placeMissing`, when given, tells the last of these: the jump or call found no such
    // place (a full call stack is reported where it is found, and is not this).
    [[nodiscard]] virtual bool FireEvent(const CScriptBlock& block, bool* placeMissing = nullptr) = 0;
    // Fires the block set for one of the engine's own events, when one is set.
    virtual void FireSystemEvent(SYSTEM_EVENT event) = 0;
    // Keeps an event block until the status that forbids running it is left.
    virtual void QueuePendingEvent(const CScriptBlock& block) = 0;
    // Runs `call` once in the next frame's update.
    virtual void Defer(std::function<void()> call) = 0;

    // --- presentation ---
    virtual void HideClickGlyph() = 0;
    // Switches between full screen and window (nothing with the software renderer).
    virtual void ToggleFullscreen(bool maximiseRequest) = 0;
    // The ask's line (GpuOnlyAskMessage, suggesting -fgr where it would draw on OpenGL) the
    // first time in the run that the software renderer is asked for `ask` while lines of
    // level 2 are written; then never again for that kind (a reset keeps this). Empty on the
    // OpenGL renderer, without a stage and after the first. The caller then logs the line.
    [[nodiscard]] virtual std::string TakeGpuOnlyAsk(GpuOnlyAsk ask) = 0;
    // TakeGpuOnlyAsk with its line at the place of `block`, the tag that asked; with no block
    // (the window asked) the line has no place.
    void NoteGpuOnlyAsk(GpuOnlyAsk ask, const CScriptBlock* block) {
        const std::string line = TakeGpuOnlyAsk(ask);
        if (line.empty()) return;
        const std::string text = FromUtf8(line);
        if (block) {
            ScriptError(2, *block, "%s", text.c_str());
        } else {
            Log(2, "%s", text.c_str());
        }
    }
};
