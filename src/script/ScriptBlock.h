#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/CharsetKind.h"
#include "core/Serializer.h"

// One executable unit of a tag script: a tag with its parameters, a run of message text
// ("print"), a click wait ("@") or a jump compiled out of a conditional or loop. Blocks are
// plain values; the block lists of loaded files own theirs, every other holder keeps a copy.
class CScriptBlock : public ISerializable {
public:
    using Params = std::map<std::string, std::string>;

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
    CScriptBlock(const CScriptBlock&) = default;
    CScriptBlock(CScriptBlock&&) = default;
    CScriptBlock& operator=(const CScriptBlock&) = default;
    CScriptBlock& operator=(CScriptBlock&&) = default;
    ~CScriptBlock() override = default;

    // Field 2 line, field 3 name, field 4 parameter count and pairs; `file` is not saved.
    void Serialize(CSerializer& archive) override;
    void Deserialize(CSerializer& archive) override;

    // [name key="value" ...] in key order, nothing escaped: the form error lines show.
    std::string ToTagText() const;
    // name,key,value,... with every "," inside a value written "\," (multibyte-aware).
    std::string ToPropertyString(CharsetKind charset) const;

    // Same line, name and parameters; the file is not compared.
    bool Equals(const CScriptBlock& other) const;

    bool HasParam(const std::string& key) const { return params.find(key) != params.end(); }
    // The value, or the empty text when absent.
    const std::string& GetParam(const std::string& key) const;
    // A flag parameter: present and not exactly "0" (an empty value counts as on).
    bool IsFlagOn(const std::string& key) const { return HasParam(key) && GetParam(key) != "0"; }
    // A flag that is on unless it says "0": absent counts as on.
    bool IsFlagOnUnlessZero(const std::string& key) const { return GetParam(key) != "0"; }
};

// Conditionals and loops compile into jumps. Both names start with the vertical-tab byte so
// no script can write them by accident: the unconditional jump block, and the parameter
// that holds a jump target (a block index in decimal) of jumps, "if", "elseif" and "loop".
inline const std::string kJumpBlockName = "\vgoto";
inline const std::string kJumpTargetKey = "\vindex";
