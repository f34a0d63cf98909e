/*
 * Gives each saved field of the game-state archive a fixed uint32_t number and proves at compile
 * time that no level reuses one. Each level is an X-macro list of FIELD(name, number) entries,
 * which ORVANTE_SAVED_FIELDS expands twice: once into a struct's enumerators and once into its
 * kNumbers array. RepeatedNumber scans that array during compilation, and TNumberedOnce turns a
 * repeat it finds into a build error. Because every level is its own struct, one name such as kTop
 * may appear in two levels. The serializer's tag lookup sees only the numbers, never the names.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The field numbers of the game-state archive, one list per archive level: the engine's top
// level, and the level of each kind of object nested in it. Constants only; any thread.
//
// A number is what a player's saves know a field by. A reader finds a field by its number, and
// a writer that gives one number to two fields of a level keeps only the later one, so every
// save would lose the other field without a word. So each level is one list, and the build
// stops on a list that holds a number twice (the check below each list).
//
// Adding a saved field: add a line to its level's list with the number after the highest one
// there, and save and load it by that name in the group's one sync function. A number that is
// missing from a list may still stand in old saves: never take it. Never change a number, and
// keep an entry that is only read (old saves hold it) in the list, marked so.

namespace saved_fields {

// Returned when no number repeats. It must differ from every real field number: if a list repeated
// UINT32_MAX, RepeatedNumber would return this same value and the check would pass. So field
// numbers stay below it.
inline constexpr uint32_t kNoRepeat = UINT32_MAX;

// The first number that the list holds twice, or kNoRepeat.
template <size_t N> consteval uint32_t RepeatedNumber(const uint32_t (&numbers)[N]) {
    // Compares every pair once, with j always after i, so a list of N entries costs N(N-1)/2
    // comparisons during compilation; FontField's 39 entries take 741. Being consteval, it never
    // runs at run time. Example: for {1, 2, 15, 2} the pair i = 1, j = 3 matches and 2 is
    // returned. For {5, 3, 5, 3} the answer is 5, since the smaller i is reached first.
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (numbers[i] == numbers[j]) return numbers[i];
    // Reached only when no pair matched. This includes any one-entry list such as
    // KeyConfigField's, where the inner loop never runs.
    return kNoRepeat;
}

// Fails to compile when a level's list holds a number twice; the error names the level and
// the number (its template arguments).
template <class Level, uint32_t Repeated> struct TNumberedOnce {
    // Fires when the class is instantiated, which the macro's static_assert causes by naming
    // ::value. If a second state field took 31, the failing instantiation would read
    // TNumberedOnce<StateField, 31>, so the diagnostic points at both the level and the number.
    static_assert(Repeated == kNoRepeat, "a saved field number is used twice in one level");
    // Always true when instantiation succeeds. The macro's outer static_assert needs only a
    // constant to name; the assertion above carries the message.
    static constexpr bool value = true;
};

} // namespace saved_fields

// Expands one entry, e.g. FIELD(kCaret, 3), into the enumerator kCaret = 3 followed by a comma.
// The comma left after the last entry is allowed in an enum body.
#define ORVANTE_FIELD_ENUMERATOR(name, number) name = number,
#define ORVANTE_FIELD_NUMBER(name, number) number,

// One level: a struct whose enumerators are the list's names (they convert to the archive's
// uint32_t field ids), its numbers, and the check that none repeats.
#define ORVANTE_SAVED_FIELDS(Level, LIST)                                                                    \
    struct Level {                                                                                           \
        enum : uint32_t { LIST(ORVANTE_FIELD_ENUMERATOR) };                                                  \
        static constexpr uint32_t kNumbers[] = {LIST(ORVANTE_FIELD_NUMBER)};                                 \
    };                                                                                                       \
    static_assert(saved_fields::TNumberedOnce<Level, saved_fields::RepeatedNumber(Level::kNumbers)>::value)

// ---- the top level: the engine's state (COrvante::SyncState lists the groups in their order) ----

#define ORVANTE_STATE_FIELDS(FIELD)                                                                          \
    /* modes (CModeTags) */                                                                                  \
    FIELD(kAutoModeAllowed, 1)                                                                               \
    FIELD(kSkipAllowed, 2)                                                                                   \
    FIELD(kHideAllowed, 15)                                                                                  \
    FIELD(kHideList, 16)                                                                                     \
    FIELD(kAutoModeIcons, 19)                                                                                \
    FIELD(kAutoModeSyncSounds, 35)                                                                           \
    FIELD(kAutoModeStopByClick, 57)                                                                          \
    FIELD(kAutoModeStopByStop, 58)                                                                           \
    FIELD(kUnreadSkipAllowed, 68)                                                                            \
    FIELD(kAlreadyReadTracking, 71)                                                                          \
    FIELD(kAutoMode, 72)                                                                                     \
    FIELD(kCommandSkip, 73)                                                                                  \
    FIELD(kControlSkip, 74)                                                                                  \
    FIELD(kAvoidFile, 81)                                                                                    \
    FIELD(kAvoidWindowButtonMode, 82)                                                                        \
    /* the engine: position, calls, right-click script, debug, message layers, bindings */                   \
    FIELD(kCaret, 3)                                                                                         \
    FIELD(kCallStack, 4)                                                                                     \
    FIELD(kInRightClickScript, 7)                                                                            \
    FIELD(kRightClickDepth, 8)                                                                               \
    FIELD(kDebugMode, 9)                                                                                     \
    FIELD(kCurrentMessageLayer, 11)                                                                          \
    FIELD(kGlyphSettings, 18)                                                                                \
    FIELD(kVariables, 30)                                                                                    \
    FIELD(kBacklog, 31)                                                                                      \
    FIELD(kDebugLevel, 39)                                                                                   \
    FIELD(kPlacedMessageLayers, 64)                                                                          \
    FIELD(kKeyConfig, 65)                                                                                    \
    /* the system, save, condition and text families */                                                      \
    FIELD(kRightClickAllowed, 6)                                                                             \
    FIELD(kRightClickFile, 51)                                                                               \
    FIELD(kCursorHideTime, 79)                                                                               \
    FIELD(kAutosaveMode, 5)                                                                                  \
    FIELD(kMacroFiles, 36)                                                                                   \
    FIELD(kMessageLayerStack, 12)                                                                            \
    FIELD(kDefaultFont, 63)                                                                                  \
    /* scene tweens (CSceneTweens) */                                                                        \
    FIELD(kInTweens, 13)                                                                                     \
    FIELD(kOutTweens, 14)                                                                                    \
    FIELD(kShowTweens, 59)                                                                                   \
    FIELD(kHideTweens, 60)                                                                                   \
    /* backlog options (CBacklogTags) */                                                                     \
    FIELD(kBacklogAllowed, 17)                                                                               \
    FIELD(kBacklogIndicators, 20)                                                                            \
    FIELD(kBacklogHideList, 37)                                                                              \
    FIELD(kBacklogWriteDefault, 52)                                                                          \
    FIELD(kBacklogIncludeFont, 61)                                                                           \
    FIELD(kBacklogLayer, 62)                                                                                 \
    /* events (CEventTags): the engine-event blocks in the order of SYSTEM_EVENT */                          \
    FIELD(kAutoModeInEvent, 40)                                                                              \
    FIELD(kAutoModeOutEvent, 41)                                                                             \
    FIELD(kCommandSkipInEvent, 42)                                                                           \
    FIELD(kCommandSkipOutEvent, 43)                                                                          \
    FIELD(kControlSkipInEvent, 44)                                                                           \
    FIELD(kControlSkipOutEvent, 45)                                                                          \
    FIELD(kHideInEvent, 46)                                                                                  \
    FIELD(kHideOutEvent, 47)                                                                                 \
    FIELD(kBacklogInEvent, 48)                                                                               \
    FIELD(kBacklogOutEvent, 49)                                                                              \
    FIELD(kDirectionEvent, 33)                                                                               \
    FIELD(kPushHandlers, 56)                                                                                 \
    FIELD(kWindowButtonDefault, 77)                                                                          \
    FIELD(kRepeatPushHandlers, 78)                                                                           \
    FIELD(kWindowButtonHandlers, 83)                                                                         \
    /* Lua hooks (CLuaTags), in the order of LuaHook */                                                      \
    FIELD(kEnterFrameHook, 34)                                                                               \
    FIELD(kClickWaitInHook, 38)                                                                              \
    FIELD(kClickWaitOutHook, 50)                                                                             \
    FIELD(kSaveHook, 69)                                                                                     \
    FIELD(kLoadHook, 70)                                                                                     \
    FIELD(kInputEventHook, 84)                                                                               \
    FIELD(kDebugSkipOutHook, 80)                                                                             \
    /* the save data's blocks (CSaveData) */                                                                 \
    FIELD(kMessageBlocks, 24)                                                                                \
    FIELD(kMessageLayerFonts, 25)                                                                            \
    FIELD(kRecordedTags, 26)                                                                                 \
    FIELD(kBgmPlaying, 28)                                                                                   \
    FIELD(kBgmBlock, 29)                                                                                     \
    FIELD(kSeBlocks, 53)                                                                                     \
    FIELD(kProhibitBlocks, 66)                                                                               \
    FIELD(kPendingProhibitBlocks, 67)                                                                        \
    FIELD(kLayoutBlocks, 75)                                                                                 \
    FIELD(kPendingLayoutBlocks, 76)
// The state list is grouped by feature, not by number, so its highest number, 84
// (kInputEventHook), sits inside the Lua group rather than at the end; the next state field takes
// 85. Gaps such as 10, 21 to 23, 27, 32, 54 and 55 are numbers an old save may still hold. No
// level uses 0, which the serializer treats as no tag: RecordTag records nothing for it, and
// SeekField reads at the current position instead of looking it up.
ORVANTE_SAVED_FIELDS(StateField, ORVANTE_STATE_FIELDS);

// ---- nested levels ----

// A script position (CCaret): the caret and each frame of the call stack.
#define ORVANTE_CARET_FIELDS(FIELD)                                                                          \
    FIELD(kStatus, 1)                                                                                        \
    FIELD(kPreviousStatus, 2)                                                                                \
    FIELD(kFile, 3)                                                                                          \
    FIELD(kIndex, 4)                                                                                         \
    /* only read: the wait end that older engines saved */                                                   \
    FIELD(kOldWaitUntil, 5)                                                                                  \
    FIELD(kInsertedBlocks, 6)                                                                                \
    FIELD(kCurrentBlock, 8)
// The highest number is 8 and 7 is unused, so a new caret field takes 9, not 7. kOldWaitUntil
// stays listed although it is only read, which keeps 5 taken. Every call-stack frame is saved with
// these same numbers, so a number added here applies to the frames too.
ORVANTE_SAVED_FIELDS(CaretField, ORVANTE_CARET_FIELDS);

// A tag block (CScriptBlock), wherever one is saved.
#define ORVANTE_BLOCK_FIELDS(FIELD)                                                                          \
    /* only read: older data marked message text with 0 here */                                              \
    FIELD(kOldKind, 1)                                                                                       \
    FIELD(kLine, 2)                                                                                          \
    FIELD(kName, 3)                                                                                          \
    FIELD(kParams, 4)
// kOldKind keeps 1 reserved although it is only read; a new block field takes 5. These numbers
// apply wherever a block is saved, so a field added here is found by the same number in every one
// of those places.
ORVANTE_SAVED_FIELDS(BlockField, ORVANTE_BLOCK_FIELDS);

// A message layer's click-wait glyph settings (CGlyphInfo).
#define ORVANTE_GLYPH_FIELDS(FIELD)                                                                          \
    FIELD(kHoming, 1)                                                                                        \
    FIELD(kLineGlyphOn, 2)                                                                                   \
    FIELD(kPageGlyphOn, 3)                                                                                   \
    FIELD(kLineGlyphLayer, 4)                                                                                \
    FIELD(kPageGlyphLayer, 5)                                                                                \
    FIELD(kLineGlyphX, 6)                                                                                    \
    FIELD(kLineGlyphY, 7)                                                                                    \
    FIELD(kPageGlyphX, 8)                                                                                    \
    FIELD(kPageGlyphY, 9)
// Numbered 1 to 9 without a gap, so the next glyph field takes 10. The line and page entries
// differ only in their prefix. The check catches a copied line that gives kPageGlyphX the 6 of
// kLineGlyphX.
ORVANTE_SAVED_FIELDS(GlyphField, ORVANTE_GLYPH_FIELDS);

// An indicator layer of a message layer (CIconInfo).
#define ORVANTE_ICON_FIELDS(FIELD)                                                                           \
    FIELD(kIconOn, 1)                                                                                        \
    FIELD(kIconLayer, 2)
// Two entries; the next icon field takes 3. The check covers one level at a time, so these numbers
// may equal those of other levels, as 1 does in every list here.
ORVANTE_SAVED_FIELDS(IconField, ORVANTE_ICON_FIELDS);

// The backlog (CBackLog).
#define ORVANTE_BACKLOG_FIELDS(FIELD)                                                                        \
    FIELD(kFontStacks, 1)                                                                                    \
    FIELD(kBlockLists, 2)                                                                                    \
    FIELD(kDownInTweens, 3)                                                                                  \
    FIELD(kDownOutTweens, 4)                                                                                 \
    FIELD(kUpInTweens, 5)                                                                                    \
    FIELD(kUpOutTweens, 6)                                                                                   \
    FIELD(kPages, 7)
// Numbered 1 to 7; the next backlog field takes 8. The struct scope keeps these tween entries
// apart from the state level's: BacklogField::kDownInTweens is 3, while StateField::kInTweens is
// 13.
ORVANTE_SAVED_FIELDS(BacklogField, ORVANTE_BACKLOG_FIELDS);

// A backlog page (CBackLog::CPage). Its first field, the box's left edge, has no number: it is
// read by position at the page's start.
#define ORVANTE_BACKLOG_PAGE_FIELDS(FIELD)                                                                   \
    FIELD(kTop, 1)                                                                                           \
    FIELD(kRight, 2)                                                                                         \
    FIELD(kBottom, 3)                                                                                        \
    FIELD(kAnnotation, 4)
// Because the left edge is untagged, the page must write it before any other byte of its object.
// On entering, the serializer puts the position at the object's first data byte: the record's
// start for TABLE, and just past the header for INLINE. A read with tag 0 then takes the bytes
// found there. The next page field takes 5.
ORVANTE_SAVED_FIELDS(BacklogPageField, ORVANTE_BACKLOG_PAGE_FIELDS);

// A text style (CFontProperty).
#define ORVANTE_FONT_FIELDS(FIELD)                                                                           \
    FIELD(kFace, 1)                                                                                          \
    FIELD(kRubyFace, 2)                                                                                      \
    FIELD(kLeft, 3)                                                                                          \
    FIELD(kTop, 4)                                                                                           \
    FIELD(kWidth, 5)                                                                                         \
    FIELD(kHeight, 6)                                                                                        \
    FIELD(kEntireAnchorX, 7)                                                                                 \
    FIELD(kEntireAnchorY, 8)                                                                                 \
    FIELD(kAnchorCenter, 9)                                                                                  \
    FIELD(kEntireAlpha, 10)                                                                                  \
    FIELD(kEntireXScale, 11)                                                                                 \
    FIELD(kEntireYScale, 12)                                                                                 \
    FIELD(kEntireRotate, 13)                                                                                 \
    FIELD(kLayerMode, 14)                                                                                    \
    FIELD(kVisible, 15)                                                                                      \
    FIELD(kAlpha, 16)                                                                                        \
    FIELD(kXScale, 17)                                                                                       \
    FIELD(kYScale, 18)                                                                                       \
    FIELD(kRotate, 19)                                                                                       \
    FIELD(kSize, 20)                                                                                         \
    FIELD(kRubySize, 21)                                                                                     \
    FIELD(kSpaceTop, 22)                                                                                     \
    FIELD(kSpaceMiddle, 23)                                                                                  \
    FIELD(kSpaceBottom, 24)                                                                                  \
    FIELD(kColor, 25)                                                                                        \
    FIELD(kShadowColor, 26)                                                                                  \
    FIELD(kOutlineColor, 27)                                                                                 \
    FIELD(kAlign, 28)                                                                                        \
    FIELD(kStyle, 29)                                                                                        \
    FIELD(kVertical, 30)                                                                                     \
    FIELD(kHung, 31)                                                                                         \
    FIELD(kKerning, 33)                                                                                      \
    FIELD(kRubyKerning, 34)                                                                                  \
    FIELD(kVersion, 35)                                                                                      \
    FIELD(kOverflow, 36)                                                                                     \
    FIELD(kShadow, 37)                                                                                       \
    FIELD(kOutline, 38)                                                                                      \
    FIELD(kRubyShadow, 39)                                                                                   \
    FIELD(kRubyOutline, 40)
// The highest number is 40 and 32 is a gap, so a new font field takes 41. kLeft and kTop also name
// fields in BacklogPageField. That is allowed because each list is checked on its own, and
// FontField::kTop is 4 while BacklogPageField::kTop is 1.
ORVANTE_SAVED_FIELDS(FontField, ORVANTE_FONT_FIELDS);

// A text tween record (CTextLayer::CTweenInfo); records of the old form lack the marker.
#define ORVANTE_TWEEN_FIELDS(FIELD)                                                                          \
    FIELD(kOut, 1)                                                                                           \
    FIELD(kYoyo, 2)                                                                                          \
    FIELD(kDiff, 3)                                                                                          \
    FIELD(kEase, 4)                                                                                          \
    FIELD(kParam, 5)                                                                                         \
    FIELD(kDelay, 6)                                                                                         \
    FIELD(kTime, 7)                                                                                          \
    FIELD(kEntire, 8)                                                                                        \
    FIELD(kRandomDelay, 9)                                                                                   \
    FIELD(kMarker, 10)
// Numbered 1 to 10 in list order, so a new tween field takes 11. kMarker keeps 10 for good, like
// every other number here.
ORVANTE_SAVED_FIELDS(TweenField, ORVANTE_TWEEN_FIELDS);

// The game's variables and their call frames (COrvanteVariables, a frame nesting as itself).
#define ORVANTE_VARIABLES_FIELDS(FIELD)                                                                      \
    FIELD(kQuoteChars, 1)                                                                                    \
    FIELD(kSlotVariables, 2)                                                                                 \
    FIELD(kFrames, 3)
// A new field here takes 4. A frame nests as this same type, so its object is read and written
// with these numbers too. A number added here therefore belongs to the frames as well, one level
// deeper.
ORVANTE_SAVED_FIELDS(VariablesField, ORVANTE_VARIABLES_FIELDS);

// The key bindings (CKeyConfig).
#define ORVANTE_KEY_CONFIG_FIELDS(FIELD) FIELD(kRoles, 1)
// A one-entry list, so the check passes without a single comparison. A second binding field would
// join it on the same line, as another FIELD entry with the number 2.
ORVANTE_SAVED_FIELDS(KeyConfigField, ORVANTE_KEY_CONFIG_FIELDS);
