// The tag families' fields of the game-state archive. The engine writes the groups in the
// archive's order and reads them in the same order (an untagged archive is read by position).
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/Serializer.h"
#include "save/StateEncoding.h"
#include "tags/BacklogTags.h"
#include "tags/ConditionalTags.h"
#include "tags/EventTags.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SaveTags.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"

using namespace state_encoding;

namespace {

// A saved block replaces the member only when its field is there; it is read into a fresh
// block so that nothing of the member's old parameters survives.
void ReadBlock(CSerializer& archive, CScriptBlock& target, uint32_t tag) {
    // The saved block is read into a fresh block first, so a missing or unreadable field leaves
    // the member exactly as it was; only a false return from ReadObject replaces it.
    CScriptBlock block;
    if (!archive.ReadObject(block, tag)) target = std::move(block);
}

// Ids of the engine-event blocks 40 to 49, in the order of SYSTEM_EVENT.
constexpr uint32_t kFirstModeEventField = 40;
// Block i below the direction-change event is stored under 40 + i, so block 3 goes under 43; the
// direction-change block itself has this separate id and is written after the window-button
// fields.
constexpr uint32_t kDirectionEventField = 33;

// The Lua hook names, in the order of LuaHook.
constexpr uint32_t kHookFields[] = {34, 38, 50, 69, 70, 84, 80};
// Keeps the id table as long as the hook enum, so adding a hook fails to compile until it is given
// a field id here.
static_assert(std::size(kHookFields) == static_cast<size_t>(LuaHook::COUNT));

} // namespace

// ---- modes ----

void CModeTags::SaveModeFields(CSerializer& archive) {
    // Each Save method and its Load twin list the same ids in the same order; an untagged archive
    // is read by position, so reordering one side alone shifts every later field.
    archive.WriteField(autoModeAllowed, 1);
    archive.WriteField(autoMode, 72);
    // The whole icon map goes under the single id 19, written and read through the shared map
    // helpers.
    WriteObjectMap(archive, autoModeIcons, 19);
    archive.WriteField(skipAllowed, 2);
    archive.WriteField(commandSkip, 73);
    archive.WriteField(controlSkip, 74);
}

void CModeTags::LoadModeFields(CSerializer& archive) {
    archive.ReadField(autoModeAllowed, 1);
    archive.ReadField(autoMode, 72);
    ReadObjectMap(archive, autoModeIcons, 19);
    archive.ReadField(skipAllowed, 2);
    archive.ReadField(commandSkip, 73);
    archive.ReadField(controlSkip, 74);
}

// The read-tracking flag is its own group, kept apart from the other mode fields, so it lands
// wherever the engine calls it in the group order.
void CModeTags::SaveTrackingField(CSerializer& archive) { archive.WriteField(alreadyReadTracking, 71); }

void CModeTags::LoadTrackingField(CSerializer& archive) { archive.ReadField(alreadyReadTracking, 71); }

void CModeTags::SaveOptionFields(CSerializer& archive) {
    archive.WriteField(autoModeStopByClick, 57);
    archive.WriteField(autoModeStopByStop, 58);
    WriteStringList(archive, autoModeSyncSounds, 35);
    archive.WriteField(unreadSkipAllowed, 68);
    archive.WriteString(avoidFile, 81);
    archive.WriteField(avoidWindowButtonMode, 82);
}

void CModeTags::LoadOptionFields(CSerializer& archive) {
    archive.ReadField(autoModeStopByClick, 57);
    archive.ReadField(autoModeStopByStop, 58);
    ReadStringList(archive, autoModeSyncSounds, 35);
    archive.ReadField(unreadSkipAllowed, 68);
    archive.ReadString(avoidFile, 81);
    archive.ReadField(avoidWindowButtonMode, 82);
}

void CModeTags::SaveHideFields(CSerializer& archive) {
    archive.WriteField(hideAllowed, 15);
    WriteStringList(archive, hideList, 16);
}

void CModeTags::LoadHideFields(CSerializer& archive) {
    archive.ReadField(hideAllowed, 15);
    ReadStringList(archive, hideList, 16);
}

// ---- macro files ----

void CConditionalTags::SaveFields(CSerializer& archive) { WriteStringList(archive, macroFiles, 36); }

void CConditionalTags::LoadFields(CSerializer& archive) { ReadStringList(archive, macroFiles, 36); }

// ---- right click and cursor ----

void CSystemTags::SaveRightClickFields(CSerializer& archive) {
    archive.WriteField(rightClickAllowed, 6);
    archive.WriteString(rightClickFile, 51);
}

void CSystemTags::LoadRightClickFields(CSerializer& archive) {
    archive.ReadField(rightClickAllowed, 6);
    archive.ReadString(rightClickFile, 51);
}

void CSystemTags::SaveCursorField(CSerializer& archive) {
    // The tag takes an int, so the time always fits.
    const auto time =
        static_cast<int32_t>(std::min<uint64_t>(cursorHideTime, std::numeric_limits<int32_t>::max()));
    // A hide time above the int range is saved as 2147483647 rather than wrapping: 3000000000
    // becomes 2147483647.
    archive.WriteField(time, 79);
}

void CSystemTags::LoadCursorField(CSerializer& archive) {
    // This starts from the member's own clamped value, so if the read leaves it unchanged, the
    // current time is written back (clamped).
    auto time = static_cast<int32_t>(std::min<uint64_t>(cursorHideTime, std::numeric_limits<int32_t>::max()));
    archive.ReadField(time, 79);
    // A negative saved time becomes 0, which Update treats as no auto-hide: -5 loads as 0.
    cursorHideTime = static_cast<uint64_t>(std::max(0, time));
}

// ---- message layers and styles ----

void CTextTags::SaveFields(CSerializer& archive) {
    WriteStringList(archive, messageLayerStack, 12);
    archive.WriteObject(defaultFont, 63);
}

void CTextTags::LoadFields(CSerializer& archive) {
    ReadStringList(archive, messageLayerStack, 12);
    // The font is read into a copy of the current one, and defaultFont is replaced only on a false
    // return, so a failed or missing read keeps the present font.
    CFontProperty font = defaultFont;
    if (!archive.ReadObject(font, 63)) defaultFont = font;
}

// ---- backlog options ----

void CBacklogTags::SaveFields(CSerializer& archive) {
    archive.WriteString(layerId, 62);
    archive.WriteField(writeDefault, 52);
    archive.WriteField(includeFont, 61);
    archive.WriteField(allowed, 17);
    WriteStringList(archive, hideList, 37);
    WriteObjectMap(archive, indicators, 20);
}

void CBacklogTags::LoadFields(CSerializer& archive) {
    archive.ReadString(layerId, 62);
    archive.ReadField(writeDefault, 52);
    archive.ReadField(includeFont, 61);
    archive.ReadField(allowed, 17);
    ReadStringList(archive, hideList, 37);
    ReadObjectMap(archive, indicators, 20);
}

// ---- event blocks ----

void CEventTags::SaveFields(CSerializer& archive) {
    WriteObjectMap(archive, pushHandlers, 56);
    WriteObjectMap(archive, repeatPushHandlers, 78);
    // Writes blocks 0 to EVENT_DIRCHG - 1 under 40 + i; the loop stops before the direction-change
    // block, which is written last under its own id.
    for (uint32_t i = 0; i < IEngineContext::EVENT_DIRCHG; ++i)
        archive.WriteObject(systemEventBlocks[i], kFirstModeEventField + i);
    WriteObjectMap(archive, windowButtonHandlers, 83);
    archive.WriteObject(windowButtonDefault, 77);
    // Written after the window-button fields; LoadFields reads it at the same point, which a
    // positional read depends on.
    archive.WriteObject(systemEventBlocks[IEngineContext::EVENT_DIRCHG], kDirectionEventField);
}

void CEventTags::LoadFields(CSerializer& archive) {
    ReadObjectMap(archive, pushHandlers, 56);
    ReadObjectMap(archive, repeatPushHandlers, 78);
    // Each block is loaded through ReadBlock, so a block missing from the archive keeps its
    // current handler instead of being cleared.
    for (uint32_t i = 0; i < IEngineContext::EVENT_DIRCHG; ++i)
        ReadBlock(archive, systemEventBlocks[i], kFirstModeEventField + i);
    ReadObjectMap(archive, windowButtonHandlers, 83);
    ReadBlock(archive, windowButtonDefault, 77);
    ReadBlock(archive, systemEventBlocks[IEngineContext::EVENT_DIRCHG], kDirectionEventField);
}

// ---- Lua hooks ----

void CLuaTags::SaveFields(CSerializer& archive) {
    // Hook i is written under kHookFields[i]: the third hook, at index 2, goes under 50.
    for (size_t i = 0; i < hooks.size(); ++i)
        archive.WriteString(hooks[i], kHookFields[i]);
}

void CLuaTags::LoadFields(CSerializer& archive) {
    for (size_t i = 0; i < hooks.size(); ++i)
        archive.ReadString(hooks[i], kHookFields[i]);
}

// ---- autosave ----

void CSaveTags::SaveFields(CSerializer& archive) { archive.WriteField(autosaveMode, 5); }

void CSaveTags::LoadFields(CSerializer& archive) { archive.ReadField(autosaveMode, 5); }
