#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "core/Serializer.h"
#include "script/Compute.h"

// The engine's script variables. The name's first two bytes choose where a variable is kept:
//   "g."  global data ("saveg.dat"): erased by Clear(""), kept by ClearGameVariables
//   "s."  system data ("system.dat"): kept by both
//   "t."  nowhere: erased by both
//   other the save slot: erased by both, and the only ones Serialize writes
// Calls of labels and macros push local-variable frames; the top frame hides the main table
// for the names it holds, when reading only.
class COrvanteVariables : public CCompute, public ISerializable {
public:
    // Frames hold frames only in a damaged save; reading stops nesting them here.
    static constexpr int kMaxFrameNesting = 16;

    explicit COrvanteVariables(CharsetKind encoding = GetCharsetKind());

    // The top frame answers for the names it holds, the main table for the rest.
    CVariant* Find(const std::string& name) override;
    // Writes go to the main table only. Setting a value equal to the present one changes
    // nothing (a numeric text stays a text); any other change of a "g." variable marks the
    // global data changed.
    bool SetInt(const std::string& name, int32_t value) override;
    bool SetString(const std::string& name, const std::string& value) override;
    // As CVariables::Clear on the main table, except that "" keeps the "s." variables.
    // Erasing a "g." variable marks the global data changed.
    void Clear(const std::string& name) override;
    // Erases every variable of the main table outside "g." and "s.".
    virtual void ClearGameVariables();

    // The quote characters, the slot variables as texts, and the frames (bottom first) as
    // nested objects of the same form.
    void Serialize(CSerializer& archive) override;
    // Replaces the quote characters, the slot variables (as texts) and the frames; the
    // "g." and "s." variables stay and the global-data flag is not touched. Names of the "g.",
    // "s." and "t." spaces in the data are ignored.
    void Deserialize(CSerializer& archive) override;

    COrvanteVariables* TopFrame() { return frames.empty() ? nullptr : frames.back().get(); }
    void PushFrame();
    void PopFrame();
    void ClearFrames() { frames.clear(); }
    size_t FrameCount() const { return frames.size(); }

    // Every variable of the main table as name -> text, ordered by name.
    void ToStringMap(std::map<std::string, std::string>& out) const;

    // The variables of the main table whose names begin with `prefix`, as a string map
    // (name -> text) under `tag`: the global and the system data.
    void WritePrefixed(CSerializer& archive, uint32_t tag, const std::string& prefix) const;
    // Sets every variable of such a map (created when missing) to its text; others keep their
    // values. Names without `prefix` are skipped, so a global-data file can only ever set
    // global data. Reading what was saved is no change of the global data: the flag stays.
    void ReadPrefixed(CSerializer& archive, uint32_t tag, const std::string& prefix);

    // Set by every change of a "g." variable; the save data clears it once it has written
    // the global data.
    bool IsGlobalsDirty() const { return globalsDirty; }
    void SetGlobalsDirty(bool dirty) { globalsDirty = dirty; }

private:
    void DeserializeNested(CSerializer& archive, int nesting);

    std::deque<std::unique_ptr<COrvanteVariables>> frames;
    bool globalsDirty = false;
};
