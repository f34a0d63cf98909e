/*
 * Keeps the engine's script variables in one table with optional local frames above it, and sorts
 * each name into global, system, temporary or slot space by its first two bytes. Writes, clears
 * and serialization all use that sorting. Changes to global names set a dirty flag that the save
 * code reads and resets. Saved games carry only slot variables and frames, and frames nest as
 * objects of the same class.
 */
#include "script/OrvanteVariables.h"

#include "core/SavedFields.h"

namespace {

bool HasPrefix(const std::string& name, char first) {
    // "g" alone or "gx" is no global name: the second byte must be the dot.
    return name.size() >= 2 && name[0] == first && name[1] == '.';
}
bool IsGlobalName(const std::string& name) { return HasPrefix(name, 'g'); }
bool IsSystemName(const std::string& name) { return HasPrefix(name, 's'); }
bool IsSlotName(const std::string& name) {
    // Every name outside the three spaces belongs to the slot, including one-byte names such as
    // "x".
    return !HasPrefix(name, 'g') && !HasPrefix(name, 's') && !HasPrefix(name, 't');
}

// The fewest bytes an untagged frame takes: its three counts.
constexpr uint32_t kMinUntaggedFrameBytes = 12;

} // namespace

COrvanteVariables::COrvanteVariables(CharsetKind encoding) : CCompute(encoding) {}

CVariant* COrvanteVariables::Find(const std::string& name) {
    if (!frames.empty()) {
        // Only the topmost frame is asked, never the frames beneath it.
        if (CVariant* local = frames.back()->CVariables::Find(name)) return local;
    }
    return CVariables::Find(name);
}

bool COrvanteVariables::SetInt(const std::string& name, int32_t value) {
    const auto found = variables.find(name);
    // An unchanged value returns before the dirty flag is touched.
    if (found != variables.end() && found->second.EqualsInt(value)) return false;
    if (IsGlobalName(name)) globalsDirty = true;
    if (found != variables.end()) {
        found->second.SetInt(value);
    } else {
        variables[name].SetInt(value);
    }
    return false;
}

bool COrvanteVariables::SetString(const std::string& name, const std::string& value) {
    const auto found = variables.find(name);
    if (found != variables.end() && found->second.ToString() == value) return false;
    if (IsGlobalName(name)) globalsDirty = true;
    if (found != variables.end()) {
        found->second.SetString(value);
    } else {
        variables[name].SetString(value);
    }
    return false;
}

void COrvanteVariables::Clear(const std::string& name) {
    // Erasing global data is a change of it, which the next save must write.
    bool erasedGlobal = false;
    if (name.empty()) {
        // An empty name erases everything except system names; any erased global name marks the
        // global data changed.
        EraseIf([&erasedGlobal](const std::string& key) {
            if (IsSystemName(key)) return false;
            erasedGlobal = erasedGlobal || IsGlobalName(key);
            return true;
        });
    } else if (variables.erase(name) != 0) {
        // An exact name is erased alone; its children are only erased by the branch below when no
        // exact name exists.
        erasedGlobal = IsGlobalName(name);
    } else {
        EraseIf([&](const std::string& key) {
            if (!IsUnder(key, name)) return false;
            erasedGlobal = erasedGlobal || IsGlobalName(key);
            return true;
        });
    }
    if (erasedGlobal) globalsDirty = true;
}

void COrvanteVariables::ClearGameVariables() {
    EraseIf([](const std::string& key) { return !IsGlobalName(key) && !IsSystemName(key); });
}

// Each new frame takes the engine's encoding, so texts in locals compare as in the main table.
void COrvanteVariables::PushFrame() { frames.push_back(std::make_unique<COrvanteVariables>(GetEncoding())); }

void COrvanteVariables::PopFrame() {
    if (!frames.empty()) frames.pop_back();
}

void COrvanteVariables::ToStringMap(std::map<std::string, std::string>& out) const {
    for (const auto& [name, value] : variables)
        out[name] = value.ToString();
}

void COrvanteVariables::WritePrefixed(CSerializer& archive, uint32_t tag, const std::string& prefix) const {
    CSerializer::StringMap selected;
    for (const auto& [name, value] : variables)
        if (name.starts_with(prefix)) selected.emplace(name, value.ToString());
    archive.WriteStringMap(selected, tag);
}

void COrvanteVariables::ReadPrefixed(CSerializer& archive, uint32_t tag, const std::string& prefix) {
    CSerializer::StringMap read;
    archive.ReadStringMap(read, tag);
    // SetString marks the flag for every "g." name read, and restoring the earlier value keeps
    // loading from counting as a change.
    const bool dirty = globalsDirty;
    for (const auto& [name, text] : read)
        if (name.starts_with(prefix)) SetString(name, text);
    globalsDirty = dirty;
}

void COrvanteVariables::Serialize(CSerializer& archive) {
    const auto& quotes = GetQuoteChars();
    const auto quoteCount = static_cast<uint32_t>(quotes.size());
    // The count is written first so the reader knows how many single bytes follow.
    archive.WriteField(quoteCount, VariablesField::kQuoteChars);
    for (int8_t byte : quotes)
        archive.WriteField(byte);

    CSerializer::StringMap slot;
    for (const auto& [name, value] : variables) {
        if (IsSlotName(name)) slot.emplace(name, value.ToString());
    }
    archive.WriteStringMap(slot, VariablesField::kSlotVariables);

    const auto frameCount = static_cast<uint32_t>(frames.size());
    archive.WriteField(frameCount, VariablesField::kFrames);
    for (const auto& frame : frames)
        archive.WriteObject(*frame, 0);
}

void COrvanteVariables::Deserialize(CSerializer& archive) { DeserializeNested(archive, 0); }

void COrvanteVariables::DeserializeNested(CSerializer& archive, int nesting) {
    std::set<int8_t> quotes = GetQuoteChars();
    archive.ReadByteSet(quotes, VariablesField::kQuoteChars);
    SetQuoteChars(quotes);

    // Old slot variables are erased first; otherwise values missing from the saved game would
    // survive the load.
    ClearGameVariables();
    CSerializer::StringMap slot;
    archive.ReadStringMap(slot, VariablesField::kSlotVariables);
    // Only the game's own variables come from a saved game: a damaged or forged one must not
    // reach the global and system data, which are written back to their own files.
    for (auto& [name, text] : slot)
        if (IsSlotName(name)) variables[name].SetString(text);

    frames.clear();
    uint32_t frameCount = 0;
    archive.ReadField(frameCount, VariablesField::kFrames);
    // Past the nesting limit the count is read but no frame is built, so the frame list stays
    // empty.
    if (nesting >= kMaxFrameNesting) return;
    for (uint32_t i = 0; i < frameCount; ++i) {
        // Untagged data has no objects to run out of: a count larger than the bytes left
        // could hold is damaged data.
        if (archive.IsUntagged() && archive.Remaining() < kMinUntaggedFrameBytes) break;
        auto frame = std::make_unique<COrvanteVariables>(GetEncoding());
        if (archive.SeekField(0, !archive.IsUntagged())) break; // no object left to enter
        frame->DeserializeNested(archive, nesting + 1);
        // Each frame's object is left before the next one is sought, so the reader stays at the
        // right depth.
        archive.LeaveObject();
        frames.push_back(std::move(frame));
    }
}
