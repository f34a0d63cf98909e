#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context/Caret.h"
#include "core/Memory.h"
#include "core/SavedFields.h"
#include "core/Serializer.h"
#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "save/StateEncoding.h"
#include "support/ArchiveMatch.h"
#include "support/StageEngineFixture.h"
#include "support/StreamBytes.h"
#include "support/TempDir.h"
#include "tags/BacklogTags.h"
#include "tags/ClickGlyph.h"
#include "tags/ConditionalTags.h"
#include "tags/EventTags.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SaveTags.h"
#include "tags/SceneTweens.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"
#include "text/BackLog.h"

namespace {

using Tween = CTextLayer::CTweenInfo;

// ---- the engine's state as text, one probe per group of saved members ----

std::string Flag(bool value) { return value ? "1" : "0"; }

template <class Container> std::string JoinTexts(const Container& values) {
    std::string text;
    for (const std::string& value : values)
        text += value + "|";
    return text;
}

std::string BlockText(const CScriptBlock& block) { return std::to_string(block.line) + block.ToTagText(); }

std::string KeyText(const std::string& key) { return key; }
std::string KeyText(int key) { return std::to_string(key); }

std::string Bytes(const MemoryPtr& memory) {
    return std::string(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize());
}

template <class Map> std::string BlockMapText(const Map& map) {
    std::string text;
    for (const auto& [key, block] : map)
        text += KeyText(key) + "=" + BlockText(block) + "|";
    return text;
}

template <class Map> std::string IconsText(Map& map) {
    std::string text;
    for (const auto& [key, icon] : map)
        text += key + "=" + Flag(icon.iconOn) + icon.iconLayer + "|";
    return text;
}

std::string TweenText(const CTextLayer::TweenList& list) {
    std::string text;
    for (const Tween& t : list)
        text += std::to_string(t.param) + Flag(t.entire) + std::to_string(t.ease) + std::to_string(t.diff) +
                std::to_string(t.time) + std::to_string(t.delay) + Flag(t.randomdelay) +
                std::to_string(t.yoyo) + Flag(t.out) + ";";
    return text;
}

template <class Map> std::string ListMapText(const Map& map) {
    std::string text;
    for (const auto& [key, list] : map) {
        text += key + ":";
        for (const auto& element : list) {
            if constexpr (std::is_same_v<std::decay_t<decltype(element)>, CScriptBlock>) {
                text += BlockText(element);
            } else {
                text += element.ToPropertyString();
            }
        }
        text += "|";
    }
    return text;
}

// A position as its own archive writes it: file, index, inserted blocks, block copy, status.
std::string PositionText(CCaret position) {
    CSerializer archive;
    position.Serialize(archive);
    return Bytes(archive.Finish());
}

struct Probe {
    const char* name;
    std::function<std::string(COrvante&)> read;
    // The reset keeps it (the skips, unread skipping and the avoid window-button mode, the
    // window-button blocks, and the variables that the reset tag clears itself), so an archive
    // without its field leaves the old game's value.
    bool keptByReset = false;
    // The field of a member saved since the stored saves were written: they lack it, and
    // load it as the reset left it.
    uint32_t addedField = 0;
};

const std::vector<Probe>& Probes() {
    static const std::vector<Probe> probes = {
        {"automode allowed, on",
         [](COrvante& e) { return Flag(e.Modes().IsAutoModeAllowed()) + Flag(e.Modes().IsAutoMode()); }},
        {"automode indicators", [](COrvante& e) { return IconsText(e.Modes().AutoModeIcons()); }},
        {"skip allowed, command, control",
         [](COrvante& e) {
             return Flag(e.Modes().IsSkipAllowed()) + Flag(e.Modes().IsCommandSkip()) +
                    Flag(e.Modes().IsControlSkip());
         },
         true},
        {"macro files", [](COrvante& e) { return JoinTexts(e.Conditional().MacroFiles()); }},
        {"already-read tracking", [](COrvante& e) { return Flag(e.Modes().IsTracking()); }},
        {"caret", [](COrvante& e) { return PositionText(e.Caret()); }},
        {"call stack",
         [](COrvante& e) {
             std::string text;
             for (const auto& frame : e.CallStack())
                 text += PositionText(frame) + "|";
             return text;
         }},
        {"right click",
         [](COrvante& e) {
             return Flag(e.SystemTags().IsRightClickAllowed()) + e.SystemTags().RightClickFile();
         }},
        {"right-click script",
         [](COrvante& e) { return Flag(e.IsInRightClickScript()) + std::to_string(e.RightClickDepth()); }},
        {"autosave mode", [](COrvante& e) { return std::to_string(e.SaveTags().AutosaveMode()); }},
        {"debug mode, level",
         [](COrvante& e) { return std::to_string(e.DebugMode()) + std::to_string(e.DebugLevel()); }},
        {"automode stops, sync sounds",
         [](COrvante& e) {
             return Flag(e.Modes().AutoModeStopsByClick()) + Flag(e.Modes().AutoModeStopsByStop()) +
                    JoinTexts(e.Modes().AutoModeSyncSounds());
         }},
        {"unread skip", [](COrvante& e) { return Flag(e.Modes().IsUnreadSkipAllowed()); }, true},
        {"avoid options",
         [](COrvante& e) {
             return e.Modes().AvoidFile() + std::to_string(e.Modes().AvoidWindowButtonMode());
         },
         true},
        {"current message layer", [](COrvante& e) { return e.CurrentMessageLayerName(); }},
        {"message-layer stack", [](COrvante& e) { return JoinTexts(e.Text().MessageLayerStack()); }},
        {"default font", [](COrvante& e) { return e.Text().DefaultFont().ToPropertyString(); }},
        {"scene tweens",
         [](COrvante& e) {
             std::string text;
             for (auto kind : {CSceneTweens::IN, CSceneTweens::OUT, CSceneTweens::SHOW, CSceneTweens::HIDE})
                 text += TweenText(e.SceneTweens().Of(kind, "side")) + "/";
             return text;
         }},
        {"hide options",
         [](COrvante& e) { return Flag(e.Modes().IsHideAllowed()) + JoinTexts(e.Modes().HideList()); }},
        {"backlog options",
         [](COrvante& e) {
             CBacklogTags& b = e.BacklogTags();
             return b.LayerId() + Flag(b.WritesByDefault()) + Flag(b.IncludesFont()) + Flag(b.IsAllowed()) +
                    JoinTexts(b.HideList()) + IconsText(b.Indicators());
         }},
        {"glyph settings",
         [](COrvante& e) {
             std::string text;
             for (const auto& [key, g] : e.ClickGlyph().Settings())
                 text += key + Flag(g.homing) + Flag(g.lineGlyphOn) + Flag(g.pageGlyphOn) + g.lineGlyphLayer +
                         "," + g.pageGlyphLayer + std::to_string(g.lineGlyphOffset.x) +
                         std::to_string(g.lineGlyphOffset.y) + std::to_string(g.pageGlyphOffset.x) +
                         std::to_string(g.pageGlyphOffset.y) + "|";
             return text;
         }},
        {"cursor hide time", [](COrvante& e) { return std::to_string(e.GetCursorHideTime()); }},
        {"push blocks",
         [](COrvante& e) {
             return BlockMapText(e.Events().PushBlocks()) + BlockMapText(e.Events().RepeatPushBlocks());
         }},
        {"engine-event blocks",
         [](COrvante& e) {
             std::string text;
             for (int i = 0; i < IEngineContext::SYSTEM_EVENT_COUNT; ++i)
                 text +=
                     BlockText(e.Events().SystemEventBlock(static_cast<IEngineContext::SYSTEM_EVENT>(i))) +
                     "|";
             return text;
         }},
        {"window-button blocks",
         [](COrvante& e) {
             const CScriptBlock* fallback = e.Events().WindowButtonBlock(99);
             return BlockMapText(e.Events().WindowButtonBlocks()) + (fallback ? BlockText(*fallback) : "");
         },
         true},
        {"Lua hooks", [](COrvante& e) { return JoinTexts(e.LuaTags().Hooks()); }},
        {"page blocks, fonts",
         [](COrvante& e) {
             return ListMapText(e.SaveData().messageBlocks) + ListMapText(e.SaveData().messageLayerFonts);
         }},
        {"line-breaking blocks",
         [](COrvante& e) {
             const CSaveData& s = e.SaveData();
             return BlockMapText(s.prohibitBlocks) + BlockMapText(s.pendingProhibitBlocks) +
                    BlockMapText(s.layoutBlocks) + BlockMapText(s.pendingLayoutBlocks);
         }},
        {"layer histories", [](COrvante& e) { return ListMapText(e.SaveData().recordedTags); }},
        {"sounds",
         [](COrvante& e) {
             const CSaveData& s = e.SaveData();
             return BlockMapText(s.seBlocks) + Flag(s.bgmPlaying) + BlockText(s.bgmBlock);
         }},
        {"key configuration",
         [](COrvante& e) {
             std::string text;
             for (const auto& [role, codes] : e.KeyConfig().GetCodes()) {
                 text += std::to_string(role) + ":";
                 for (int code : codes)
                     text += std::to_string(code) + ",";
             }
             return text;
         }},
        {"slot variables", [](COrvante& e) { return e.Variables().GetString("name"); }, true},
        {"local variables",
         [](COrvante& e) {
             COrvanteVariables* top = e.Variables().TopFrame();
             return std::to_string(e.Variables().FrameCount()) + (top ? top->GetString("where") : "");
         }},
        {"backlog",
         [](COrvante& e) {
             CBackLog& b = e.Backlog();
             std::string text = std::to_string(b.GetPages().size());
             for (const auto& page : b.GetPages())
                 text += page.annotation;
             for (const auto& blocks : b.GetBlockLists())
                 for (const auto& block : blocks)
                     text += BlockText(block);
             return text + TweenText(b.GetPageTweenList(true, false));
         }},
    };
    return probes;
}

// The script that leaves the state: every tag-set member changed from its default, a call
// made (with its local-variable frame), and the game stopped inside the call.
const char* const kScript = "[automode allow=1 layer=icon stopbyclick=0 stopbystop=0 syncse=\"voice,se1\"]\n"
                            "[skip unread=1]\n"
                            "[macroadd file=more.iet]\n"
                            "[alreadyread mode=0]\n"
                            "[rclick allow=1 file=menu.iet]\n"
                            "[avoid file=cover.png windowbutton=2]\n"
                            "[fontdefault size=40]\n"
                            "[chgmsg id=side layered=1]\n"
                            "[hide allow=1 window=\"a.b,c\"]\n"
                            "[backloglayer id=log write=0 includefont=0]\n"
                            "[backlog allow=1 hide=win layer=ind]\n"
                            "[glyph layer=ui.g rplayer=ui.p rpleft=7 rptop=8 homing=1]\n"
                            "[mouse autohide=3000]\n"
                            "[keyconfig role=0 keys=90]\n"
                            "[call label=sub]\n"
                            "[stop]\n"
                            "*sub\n"
                            "[stop]\n"
                            "[return]\n";

const char* const kEventTags = "[setonpush key=13 label=*a]\n"
                               "[setonpush key=14 keyrepeat=1 label=*b]\n"
                               "[setonautomodein label=*c]\n"
                               "[setonbacklogout label=*d]\n"
                               "[setonhidein label=*e]\n"
                               "[setonwindowbutton button=2 label=*w]\n"
                               "[setonwindowbutton label=*w0]\n"
                               "[setondirchg label=*dir]\n";

// The archives stored in tests/data/saves, as the engine wrote them from Play()'s state before
// its groups saved and loaded through one function each: their bytes are the layout, which
// may never change. A later engine may add fields: what it writes again then holds them
// besides every stored byte (StoredArchiveDifference).
// They were written one after the other from one played engine, in the table's order: a plain
// one had the backlog emptied and the music's block dropped first.
struct StoredSave {
    const char* file;
    // The untagged form (the debug skip's, read by position) has no room for a field added
    // later, so it is read through its tagged form: its data are that form's data, and this
    // file holds the object table that the same state ends with when tagged.
    const char* table;
    bool includeBacklog;
    // Whether the track plays; a stopped one leaves its block out of the archive.
    bool bgmPlaying;
    bool plain;
};

constexpr StoredSave kStoredSaves[] = {
    {"saves/state_backlog.bin", nullptr, true, true, false},
    {"saves/state_no_backlog.bin", nullptr, false, false, true},
    {"saves/state_untagged.bin", "saves/state_untagged.table", true, true, true},
};

// An archive's data: what stands before its object table.
std::string DataOf(const std::string& archive) {
    uint32_t dataLength = 0;
    if (archive.size() >= 4) std::memcpy(&dataLength, archive.data() + archive.size() - 4, 4);
    return archive.substr(0, dataLength);
}

// The stored archive in its tagged form.
MemoryPtr StoredBytes(const StoredSave& stored) {
    std::string bytes = Slurp(TestDataPath(stored.file));
    if (stored.table) bytes = DataOf(bytes) + Slurp(TestDataPath(stored.table));
    return MakeMemory(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// The top-level fields of a tagged archive, in the order they stand in it.
std::vector<uint32_t> FieldOrder(CSerializer& archive) {
    std::vector<std::pair<uint32_t, uint32_t>> found; // position, id
    for (uint32_t id : StateField::kNumbers)
        if (!archive.SeekField(id, false)) found.emplace_back(archive.GetPosition(), id);
    std::sort(found.begin(), found.end());
    std::vector<uint32_t> ids;
    for (const auto& [position, id] : found)
        ids.push_back(id);
    return ids;
}

class SaveStateTest : public StageEngineFixture {
protected:
    SaveStateTest() : StageEngineFixture(64, 48) {}

    // Plays kScript to its stop inside the call, then changes what no tag of it reaches.
    void Play() {
        Boot(kScript);
        for (const auto& line : NextFrame())
            ADD_FAILURE() << line;
        ASSERT_EQ(engine->CallStack().size(), 1u);
        ASSERT_EQ(engine->Caret().status, S::STATUS_STOP);
        CModeTags& modes = engine->Modes();
        modes.SetAutoMode(true, false);
        modes.SetCommandSkip(true, false);
        modes.SetSkipAllowed(false);
        modes.SetCommandSkip(true, true);
        Tag(kEventTags);
        engine->SetRightClickState(true, 2);
        engine->SaveTags().SetAutosaveMode(2);
        engine->SetDebugMode(2);
        engine->SetDebugLevel(3);
        const std::vector<CSceneTweens::Kind> kinds = {CSceneTweens::IN, CSceneTweens::OUT,
                                                       CSceneTweens::SHOW, CSceneTweens::HIDE};
        for (size_t i = 0; i < kinds.size(); ++i)
            engine->SceneTweens().Edit(kinds[i], "side") = {
                Tween(static_cast<int32_t>(i), true, 3, 1.5f + float(i), 300, 20, true, -1, i % 2 == 1),
                Tween(2, false, 1, 0.25f, 100, 0, false, 0, false)};
        engine->ClickGlyph().Settings()["side"].lineGlyphOn = true;
        engine->SetHook(LuaHook::ON_ENTER_FRAME, "enter");
        engine->SetHook(LuaHook::ON_DEBUG_SKIP_OUT, "skipOut");
        engine->SetHook(LuaHook::ON_LOAD, "loaded");

        CSaveData& data = engine->SaveData();
        data.messageBlocks["side"] = {CScriptBlock("print", "data", "hello", 3), CScriptBlock("rt", 4)};
        data.prohibitBlocks["side"] = CScriptBlock("prohibit", "head", "x", 5);
        data.pendingProhibitBlocks["side"] = CScriptBlock("prohibit", "foot", "y", 6);
        data.layoutBlocks["side"] = CScriptBlock("indent", "open", "(", 7);
        data.pendingLayoutBlocks["other"] = CScriptBlock("wordparts", "set", "ab", 8);
        data.recordedTags["bg"] = {CScriptBlock("lyc", "id", "bg", 9),
                                   CScriptBlock("lyprop", "left", "4", 10)};
        data.seBlocks["voice"] = CScriptBlock("seplay", "file", "v.ogg", 11);
        data.bgmPlaying = true;
        data.bgmBlock = CScriptBlock("splay", "file", "theme.ogg", 12);

        engine->Variables().SetString("name", "Alice");
        engine->Variables().SetString("g.seen", "1");
        engine->Variables().SetString("t.scratch", "gone");
        ASSERT_NE(engine->Variables().TopFrame(), nullptr);
        engine->Variables().TopFrame()->SetString("where", "inside");

        engine->Backlog().AddPage(nullptr, {}, {CScriptBlock("print", "data", "old page", 2)}, false, "note");
        engine->Backlog().GetPageTweenList(true, false) = {Tween(1, false, 2, 8.0f, 50, 5, false, 0, false)};
    }

    // After Play() and the stored saves before it in the table: the state as it stood when
    // `stored` was written, its block copies taken.
    void ChangeAsStored(const StoredSave& stored) {
        engine->SaveData().bgmPlaying = stored.bgmPlaying;
        if (stored.plain) {
            engine->SaveData().bgmBlock = CScriptBlock();
            engine->Backlog().ClearContents();
        }
        (void)Save(*engine, stored.includeBacklog);
    }

    MemoryPtr Save(COrvante& source, bool includeBacklog) {
        CSerializer archive;
        source.SerializeState(archive, includeBacklog);
        return archive.Finish();
    }
    static std::shared_ptr<CSerializer> Open(MemoryPtr bytes, bool untagged = false) {
        auto archive = CSerializer::Make();
        archive->SetUntagged(untagged);
        EXPECT_FALSE(archive->OpenForRead(std::move(bytes)));
        return archive;
    }
    // A second engine on the same game folder, booted as the fixture's own would be.
    std::unique_ptr<COrvante> FreshEngine() {
        auto fresh = std::make_unique<COrvante>(&otherWindow, keys);
        fresh->SetConsoleWriter([](const std::string&) {});
        EXPECT_FALSE(fresh->Reset(false));
        return fresh;
    }

    CMemoryRenderWindow otherWindow{64, 48};
};

TEST_F(SaveStateTest, EveryStoreComesBackInAFreshEngine) {
    Play();
    const MemoryPtr bytes = Save(*engine, true);
    std::unique_ptr<COrvante> defaults = FreshEngine();
    for (const Probe& probe : Probes())
        EXPECT_NE(probe.read(*engine), probe.read(*defaults)) << probe.name << " was left at its default";
    defaults.reset();

    std::unique_ptr<COrvante> loaded = FreshEngine();
    loaded->Variables().SetString("g.kept", "yes");
    ASSERT_FALSE(loaded->Reset(true));
    std::vector<std::string> placed = {"stale"};
    loaded->ReadStateFields(*Open(bytes), placed);
    for (const Probe& probe : Probes())
        EXPECT_EQ(probe.read(*loaded), probe.read(*engine)) << probe.name;
    EXPECT_EQ(placed, std::vector<std::string>{"side"});
    // Only the game's own variables are in a saved game: the global, system and temporary ones
    // are the loading engine's.
    EXPECT_EQ(loaded->Variables().GetString("g.kept"), "yes");
    EXPECT_EQ(loaded->Variables().GetString("g.seen"), "");
    EXPECT_EQ(loaded->Variables().GetString("t.scratch"), "");
    // Once the replay has placed the layers, saving again writes the same archive.
    for (const std::string& id : placed)
        loaded->Stage()->SelectMessageLayer(id, 1);
    const std::string again = Bytes(Save(*loaded, true));
    const std::string first = Bytes(bytes);
    EXPECT_EQ(again.size(), first.size());
    EXPECT_EQ(std::mismatch(again.begin(), again.end(), first.begin(), first.end()).first - again.begin(),
              static_cast<std::ptrdiff_t>(std::min(again.size(), first.size())));
}

TEST_F(SaveStateTest, BlockCopiesAreTakenFromTheScriptsWhenSaving) {
    Play();
    (void)Save(*engine, false);
    // The caret's copy is refreshed as well as the frames': the load's repair looks for both.
    EXPECT_EQ(engine->Caret().currentBlock.ToTagText(), "[return]");
    EXPECT_EQ(engine->Caret().currentBlock.line, 19);
    ASSERT_EQ(engine->CallStack().size(), 1u);
    const auto& frame = engine->CallStack().front();
    const auto& blocks = engine->Scripts().scripts.at(frame.file);
    ASSERT_LT(static_cast<size_t>(frame.index), blocks.size());
    EXPECT_TRUE(frame.currentBlock.Equals(*blocks[static_cast<size_t>(frame.index)]));
    // A position outside the loaded scripts keeps no copy.
    engine->Caret().file = "gone.iet";
    engine->Caret().currentBlock = CScriptBlock("stale", 3);
    (void)Save(*engine, false);
    EXPECT_EQ(engine->Caret().currentBlock.name, "");
    EXPECT_EQ(engine->Caret().currentBlock.line, 0);
}

TEST_F(SaveStateTest, StoredSavesLoadAndSaveAgainByteForByte) {
    Play();
    for (const StoredSave& stored : kStoredSaves) {
        SCOPED_TRACE(stored.file);
        ChangeAsStored(stored);
        const MemoryPtr bytes = StoredBytes(stored);
        ASSERT_GT(bytes->GetSize(), 0u);
        std::unique_ptr<COrvante> loaded = FreshEngine();
        ASSERT_FALSE(loaded->Reset(true));
        std::vector<std::string> placed;
        loaded->ReadStateFields(*Open(bytes), placed);
        EXPECT_EQ(placed, std::vector<std::string>{"side"});
        for (const Probe& probe : Probes())
            if (!probe.addedField) EXPECT_EQ(probe.read(*loaded), probe.read(*engine)) << probe.name;

        for (const std::string& id : placed)
            loaded->Stage()->SelectMessageLayer(id, 1);
        const MemoryPtr again = Save(*loaded, stored.includeBacklog);
        EXPECT_EQ(StoredArchiveDifference(bytes, again), "");
        if (!stored.table) continue;
        // The untagged form is the tagged form's data, so it keeps the stored bytes too.
        CSerializer writer;
        writer.SetUntagged(true);
        loaded->SerializeState(writer, stored.includeBacklog);
        EXPECT_TRUE(DataOf(Bytes(writer.Finish())) == DataOf(Bytes(again)))
            << "the untagged form's data are not the tagged form's";
    }
}

// The order is the engine's sync, stated once; the stored archives hold the order it must keep,
// so a field moved or dropped shows here by its number. A field added later may stand anywhere.
TEST_F(SaveStateTest, FieldsAreWrittenInTheStoredOrder) {
    Play();
    for (const StoredSave& stored : kStoredSaves) {
        SCOPED_TRACE(stored.file);
        ChangeAsStored(stored);
        const std::vector<uint32_t> expected = FieldOrder(*Open(StoredBytes(stored)));
        ASSERT_FALSE(expected.empty());
        const std::vector<uint32_t> written = FieldOrder(*Open(Save(*engine, stored.includeBacklog)));
        std::vector<uint32_t> storedOnes = written;
        std::erase_if(storedOnes, [&](uint32_t id) {
            return std::find(expected.begin(), expected.end(), id) == expected.end();
        });
        EXPECT_EQ(storedOnes, expected);
        // The music's block and the backlog are there only when the state asks for them.
        EXPECT_EQ(std::count(written.begin(), written.end(), StateField::kBgmBlock),
                  stored.bgmPlaying ? 1 : 0);
        EXPECT_EQ(std::count(written.begin(), written.end(), StateField::kBacklog),
                  stored.includeBacklog ? 1 : 0);
    }
}

TEST_F(SaveStateTest, MissingFieldsLeaveWhatTheResetLeft) {
    Play();
    CSerializer empty;
    const MemoryPtr nothing = empty.Finish();
    engine->DeserializeState(*Open(nothing), save_file::kWrittenVersion);
    std::unique_ptr<COrvante> defaults = FreshEngine();
    for (const Probe& probe : Probes()) {
        if (probe.keptByReset) continue;
        EXPECT_EQ(probe.read(*engine), probe.read(*defaults)) << probe.name;
    }
    // The window's blocks and the variables outlive the reset, and so an archive without them.
    EXPECT_NE(engine->Events().WindowButtonBlock(2), nullptr);
    EXPECT_EQ(engine->Variables().GetString("name"), "Alice");
}

TEST_F(SaveStateTest, SaveWithoutBacklogLoadsAnEmptyOne) {
    Play();
    const MemoryPtr bytes = Save(*engine, false);
    engine->DeserializeState(*Open(bytes), save_file::kWrittenVersion);
    EXPECT_TRUE(engine->Backlog().GetPages().empty());
    EXPECT_TRUE(engine->Backlog().GetPageTweenList(true, false).empty());
    // The rest came back.
    EXPECT_EQ(engine->CurrentMessageLayerName(), "side");
    EXPECT_EQ(engine->SaveTags().AutosaveMode(), 2);
}

TEST_F(SaveStateTest, DebugSkipRoundTripsUntagged) {
    Play();
    CSerializer writer;
    writer.SetUntagged(true);
    engine->SerializeState(writer, true);
    const MemoryPtr bytes = writer.Finish();
    std::unique_ptr<COrvante> loaded = FreshEngine();
    ASSERT_FALSE(loaded->Reset(true));
    std::vector<std::string> placed;
    loaded->ReadStateFields(*Open(bytes, true), placed);
    EXPECT_EQ(placed, std::vector<std::string>{"side"});
    for (const Probe& probe : Probes())
        EXPECT_EQ(probe.read(*loaded), probe.read(*engine)) << probe.name;
}

TEST_F(SaveStateTest, DamagedArchivesNeverBreakTheEngine) {
    Play();
    const MemoryPtr bytes = Save(*engine, true);
    const uint32_t size = bytes->GetSize();
    std::vector<std::vector<uint8_t>> damaged;
    const std::vector<uint8_t> whole(bytes->GetData(), bytes->GetData() + size);
    // Cut short anywhere, and with single bytes flipped throughout (counts and lengths
    // included), keeping the object table readable.
    for (uint32_t cut = 0; cut < size; cut += std::max(1u, size / 40))
        damaged.emplace_back(whole.begin(), whole.begin() + cut);
    for (uint32_t at = 0; at < size; at += std::max(1u, size / 120)) {
        std::vector<uint8_t> flipped = whole;
        flipped[at] ^= 0xFF;
        damaged.push_back(std::move(flipped));
    }
    for (const auto& data : damaged) {
        auto archive = CSerializer::Make();
        (void)archive->OpenForRead(MakeMemory(data.data(), static_cast<uint32_t>(data.size())));
        engine->DeserializeState(*archive, save_file::kWrittenVersion);
        // Every call keeps its local-variable frame, and the backlog's pages stay whole.
        ASSERT_EQ(engine->Variables().FrameCount(), engine->CallStack().size());
        const CBackLog& backlog = engine->Backlog();
        ASSERT_EQ(backlog.GetPages().size(), backlog.GetBlockLists().size());
        ASSERT_EQ(backlog.GetPages().size(), backlog.GetFontStacks().size());
    }
}

} // namespace
