#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CharsetKind.h"
#include "core/ParamMap.h"
#include "core/StateSync.h"

class CParamReads;

// One executable unit of a tag script: a tag with its parameters, a run of message text
// ("print"), a click wait ("@") or a jump compiled out of a conditional or loop. Blocks are
// plain values; the block lists of loaded files own theirs, every other holder keeps a copy.
class CScriptBlock : public ISyncable {
public:
    using Params = CParamMap;

    // The tag name; "print" for text, "@" for the click wait, kJumpBlockName for a jump.
    std::string name;
    // Ordered by ascending byte value of the key; bare words sit under "0", "1", ...
    Params params;
    // The file holding the block when that is not the file the caret runs; usually empty.
    std::string file;
    // > 0: line in the caret's file; < 0 with a file: minus the line in `file`; else none.
    int32_t line = 0;

    CScriptBlock() = default;
    explicit CScriptBlock(std::string name) : name(std::move(name)) {}
    CScriptBlock(std::string name, int32_t line) : name(std::move(name)), line(line) {}
    CScriptBlock(std::string name, std::string key, std::string value, int32_t line);
    // Copies and moves take the value (name, parameters, file, line), never the watch below:
    // that belongs to the one object a handler runs on.
    CScriptBlock(const CScriptBlock& other)
        : ISyncable(other), name(other.name), params(other.params), file(other.file), line(other.line) {}
    CScriptBlock(CScriptBlock&& other) noexcept
        : name(std::move(other.name)), params(std::move(other.params)), file(std::move(other.file)),
          line(other.line) {}
    CScriptBlock& operator=(const CScriptBlock& other);
    CScriptBlock& operator=(CScriptBlock&& other) noexcept;
    ~CScriptBlock() override = default;

    // The line, the name, the parameter count and pairs; `file` is not saved.
    void Sync(CStateSync& sync) override;
    // Sync, then the text of an older form (its kind field 0) becomes a "print" block.
    void Deserialize(CSerializer& archive) override;

    // [name key="value" ...] in key order, nothing escaped: the form error lines show.
    std::string ToTagText() const;
    // name,key,value,... with every "," inside a value written "\," (multibyte-aware).
    std::string ToPropertyString(CharsetKind charset) const;

    // Same line, name and parameters; the file is not compared.
    bool Equals(const CScriptBlock& other) const;

    // The accessors of single parameters count the parameter as read (see WatchReads).
    bool HasParam(const std::string& key) const {
        MarkRead(key);
        return params.find(key) != params.end();
    }
    // The value, or the empty text when absent.
    const std::string& GetParam(const std::string& key) const;
    // A flag parameter: present and not exactly "0" (an empty value counts as on).
    bool IsFlagOn(const std::string& key) const { return HasParam(key) && GetParam(key) != "0"; }
    // A flag that is on unless it says "0": absent counts as on.
    bool IsFlagOnUnlessZero(const std::string& key) const { return GetParam(key) != "0"; }

    // While the engine runs a handler at debug level 2 it watches the block, to tell the game
    // maker of parameters that the tag never read (a misspelt name, one of another tag). The
    // accessors above note each name asked for; code that reads `params` itself, or keeps a
    // copy whose parameters are read later (an event's place, a request's result variables),
    // says so with MarkRead or MarkAllRead. Unwatched (the rule, and below level 2) these
    // cost one test of a pointer.
    void WatchReads(CParamReads* reads) { watch = reads; }
    void MarkRead(std::string_view key) const;
    // Every parameter counts as read: the handler hands them all on (to Lua, to a tag it
    // stands for) or a tag accepts anything.
    void MarkAllRead() const;
    // Every parameter, all counted as read.
    const Params& AllParams() const {
        MarkAllRead();
        return params;
    }
    // For a reader of a parameter map that says which names it looks up: each counts as
    // read. Empty while the block is unwatched, so the reader has nothing to call.
    std::function<void(const std::string&)> ReadNote() const {
        if (!watch) return {};
        return [this](const std::string& key) { MarkRead(key); };
    }

private:
    CParamReads* watch = nullptr;
};

// The names of a block's parameters as the script gave them, and which of them were read
// while a handler ran (CScriptBlock::WatchReads).
class CParamReads {
public:
    explicit CParamReads(const CScriptBlock::Params& given);
    void Note(std::string_view key);
    void NoteAll() { all = true; }
    // The given names never read, in key order.
    std::vector<std::string> Unread() const;

private:
    std::vector<std::string> names; // ascending, as the parameter map keeps them
    std::vector<bool> read;
    bool all = false;
};

inline void CScriptBlock::MarkRead(std::string_view key) const {
    if (watch) watch->Note(key);
}

inline void CScriptBlock::MarkAllRead() const {
    if (watch) watch->NoteAll();
}

// Conditionals and loops compile into jumps. Both names start with the vertical-tab byte so
// no script can write them by accident: the unconditional jump block, and the parameter
// that holds a jump target (a block index in decimal) of jumps, "if", "elseif" and "loop".
inline const std::string kJumpBlockName = "\vgoto";
inline const std::string kJumpTargetKey = "\vindex";
