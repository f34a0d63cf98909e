// The backlog's pages: how many are kept, which blocks and styles a page stores, how a page is
// typed again (styles, ruby, voice links) and the saved form, damaged archives included.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../display/LayerTestKit.h"
#include "TextLayerTestSupport.h"
#include "core/TweenRegistry.h"
#include "save/SaveData.h"
#include "text/BackLog.h"

namespace {

using Params = CScriptBlock::Params;

// A linkable layer that remembers each block it makes as "text(ruby)/size".
class CRecordingLinkLayer : public CLinkableTextLayer {
public:
    using CLinkableTextLayer::CLinkableTextLayer;
    // Labels each block with its UTF-8 text, the ruby in parentheses when there is one, and the
    // style size at the moment the block is made, so "a/16" shows a font tag took effect before
    // the print.
    BlockPtr CreateBlock(std::string_view text, std::string_view ruby) override {
        std::string label = ToUtf8(text, GetCharset());
        if (!ruby.empty()) label += "(" + ToUtf8(ruby, GetCharset()) + ")";
        made.push_back(label + "/" + std::to_string(GetStyle().size));
        return CLinkableTextLayer::CreateBlock(text, ruby);
    }
    std::vector<std::string> made;
};

CScriptBlock Tag(const std::string& name, Params params = {}) {
    CScriptBlock block(name);
    block.params = std::move(params);
    return block;
}

// Only print gets a data param ("a"); the other names carry no params, which is enough for tests
// that only check which blocks are kept.
std::vector<CScriptBlock> Blocks(const std::vector<std::string>& names) {
    std::vector<CScriptBlock> blocks;
    for (const std::string& name : names)
        blocks.push_back(name == "print" ? Tag(name, {{"data", "a"}}) : Tag(name));
    return blocks;
}

// Block names in stored order, for comparing kept block lists.
std::vector<std::string> Names(const CBackLog::BlockList& blocks) {
    std::vector<std::string> names;
    for (const CScriptBlock& block : blocks)
        names.push_back(block.name);
    return names;
}

// Uses the fake face for both text and ruby; top is 7 rather than 0 so
// ClearTopPutsEveryStyleAtTheTop can see it reset.
CFontProperty FontOf(uint32_t size) {
    CFontProperty style;
    style.face = style.rubyface = "fake";
    style.size = size;
    style.width = 400.0f;
    style.height = 400.0f;
    style.top = 7.0f;
    return style;
}

// Sizes from the bottom of the stack up, so the top style comes last.
std::vector<uint32_t> Sizes(const CBackLog::FontStack& stack) {
    std::vector<uint32_t> sizes;
    for (const CFontProperty& style : stack)
        sizes.push_back(style.size);
    return sizes;
}

class BackLogTest : public TextLayerFixture {
protected:
    void SetUp() override {
        TextLayerFixture::SetUp();
        ClearTweenRegistries();
        // The page layer types Shift_JIS text at size 24, which is why P converts the tests' UTF-8
        // before printing.
        page = std::make_shared<CRecordingLinkLayer>(fontRenderer, graphics);
        page->SetCharset(SHIFT_JIS);
        page->GetStyle() = FontOf(24);
        // The voice callback records each voice block's storage param, which the voice-link tests
        // read back.
        backlog = std::make_shared<CBackLog>(
            page, [this](const CScriptBlock& voice) { voices.push_back(voice.GetParam("storage")); });
    }
    void TearDown() override {
        backlog.reset();
        page.reset();
        TextLayerFixture::TearDown();
        ClearTweenRegistries();
    }
    std::string P(std::string_view utf8) const { return FromUtf8(utf8, SHIFT_JIS); }
    CScriptBlock Print(std::string_view utf8) const { return Tag("print", {{"data", P(utf8)}}); }

    CFakeInput input; // made before the layers, whose link overlays capture it
    std::shared_ptr<CRecordingLinkLayer> page;
    std::shared_ptr<CBackLog> backlog;
    std::vector<std::string> voices;
};

// The backlog keeps three lists in step, one entry per page: pages, font stacks and block lists.
void ExpectAligned(const CBackLog& backlog, size_t size) {
    EXPECT_EQ(backlog.GetPages().size(), size);
    EXPECT_EQ(backlog.GetFontStacks().size(), size);
    EXPECT_EQ(backlog.GetBlockLists().size(), size);
}

// ---- storing pages ----

TEST_F(BackLogTest, KeepsAtMost101PagesDroppingTheOldest) {
    struct Case {
        int added;
        size_t kept;
        std::string oldest;
    };
    // Adding 102 pages keeps 101 and drops p0; adding 105 drops four, so p4 is the oldest. The
    // newest is always the last one added.
    for (const Case& c :
         {Case{100, 100, "p0"}, Case{101, 101, "p0"}, Case{102, 101, "p1"}, Case{105, 101, "p4"}}) {
        SCOPED_TRACE(c.added);
        auto fresh = std::make_shared<CBackLog>(nullptr, nullptr);
        for (int i = 0; i < c.added; ++i)
            fresh->AddPage(nullptr, {}, Blocks({"print"}), false, "p" + std::to_string(i));
        ExpectAligned(*fresh, c.kept);
        EXPECT_EQ(fresh->GetPages().front().annotation, c.oldest);
        EXPECT_EQ(fresh->GetPages().back().annotation, "p" + std::to_string(c.added - 1));
    }
}

TEST_F(BackLogTest, PageWithoutPrintIsNotStored) {
    // Has no print block, so nothing is stored even with includeFont and a style on the stack.
    backlog->AddPage(page, {FontOf(10)}, Blocks({"font", "rt", "/font"}), true, "x");
    ExpectAligned(*backlog, 0);
}

TEST_F(BackLogTest, FontTagsAndStylesStoredByIncludeFont) {
    // The page starts with styles of sizes 10, 20, 30 (30 on top).
    const CBackLog::FontStack start{FontOf(10), FontOf(20), FontOf(30)};
    struct Case {
        bool includeFont;
        CBackLog::FontStack start;
        std::vector<std::string> blocks;
        std::vector<std::string> stored;
        std::vector<uint32_t> sizes;
    };
    // Without includeFont only print blocks and no styles are kept. With it the blocks stay as
    // given, and the stack keeps its top style plus one more for each /font left unmatched. For
    // example, font, /font, /font leaves one unmatched end, so 20 and 30 are kept. Three unmatched
    // ends ask for more than the three styles, so the whole stack is kept.
    const std::vector<Case> cases{
        {false, start, {"fontinit", "font", "print", "/font"}, {"print"}, {}},
        {true, start, {"/font", "print"}, {"/font", "print"}, {20, 30}},
        {true, start, {"font", "print", "/font"}, {"font", "print", "/font"}, {30}},
        {true, start, {"font", "/font", "/font", "print"}, {"font", "/font", "/font", "print"}, {20, 30}},
        // More unmatched ends than styles: the whole stack.
        {true,
         start,
         {"/font", "/font", "/font", "print"},
         {"/font", "/font", "/font", "print"},
         {10, 20, 30}},
        {true, {}, {"/font", "print"}, {"/font", "print"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.blocks) + (c.includeFont ? " with fonts" : " without"));
        auto fresh = std::make_shared<CBackLog>(nullptr, nullptr);
        fresh->AddPage(page, c.start, Blocks(c.blocks), c.includeFont, "");
        ExpectAligned(*fresh, 1);
        EXPECT_EQ(Names(fresh->GetBlockLists()[0]), c.stored);
        EXPECT_EQ(Sizes(fresh->GetFontStacks()[0]), c.sizes);
    }
}

TEST_F(BackLogTest, AnnotationGoesIntoEveryPrintBlock) {
    struct Case {
        bool includeFont;
        CBackLog::FontStack start;
        std::string annotation;
        bool written;
    };
    // With includeFont and no starting styles the blocks are kept exactly as given.
    const std::vector<Case> cases{{false, {}, "note", true},
                                  {true, {FontOf(10)}, "note", true},
                                  {true, {}, "note", false},
                                  {false, {}, "", false}};
    // Only print blocks gain the annotation param, and an empty annotation is never written; the
    // page keeps its own annotation either way.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.includeFont << " " << c.start.size() << " " << c.annotation);
        auto fresh = std::make_shared<CBackLog>(nullptr, nullptr);
        fresh->AddPage(page, c.start, Blocks({"print", "rt", "print", "font", "print"}), c.includeFont,
                       c.annotation);
        EXPECT_EQ(fresh->GetPages()[0].annotation, c.annotation);
        for (const CScriptBlock& block : fresh->GetBlockLists()[0]) {
            EXPECT_EQ(block.HasParam("annotation"), c.written && block.name == "print") << block.name;
            if (block.HasParam("annotation")) {
                EXPECT_EQ(block.GetParam("annotation"), c.annotation);
            }
        }
    }
}

// Three characters on one line and one on the next, so the box is wider than it is high at size
// 24.
TEST_F(BackLogTest, PageBoxStartsAtTheOriginWhereverTheTextStands) {
    page->AddTextNoRest(P("あいう"));
    page->NewLine(false);
    page->AddTextNoRest(P("え"));
    backlog->AddPage(page, {}, Blocks({"print"}), false, "");
    const CBackLog::CBox box = backlog->GetPages()[0].box;
    EXPECT_EQ(box.minX, 0.0f);
    EXPECT_EQ(box.minY, 0.0f);
    EXPECT_GT(box.maxX, box.maxY); // three characters wide, two lines high

    // The same text further right and down gives the same box.
    auto moved = std::make_shared<CRecordingLinkLayer>(fontRenderer, graphics);
    moved->SetCharset(SHIFT_JIS);
    moved->GetStyle() = FontOf(24);
    // Moving the text by the style's left and top must not move the box, because it is measured
    // from the origin.
    moved->GetStyle().left = 100.0f;
    moved->GetStyle().top = 50.0f;
    moved->AddTextNoRest(P("あいう"));
    moved->NewLine(false);
    moved->AddTextNoRest(P("え"));
    backlog->AddPage(moved, {}, Blocks({"print"}), false, "");
    EXPECT_EQ(backlog->GetPages()[1].box, box);

    // A layer without text (or none at all) gives the empty box.
    backlog->AddPage(nullptr, {}, Blocks({"print"}), false, "");
    EXPECT_EQ(backlog->GetPages()[2].box, CBackLog::CBox{});
}

// ---- typing a page again ----

TEST_F(BackLogTest, ReplayFollowsTheStylesOfThePage) {
    struct Case {
        std::string what;
        CBackLog::FontStack fonts;
        std::vector<CScriptBlock> blocks;
        std::vector<std::string> made;
    };
    const std::vector<Case> cases{
        {"no stack keeps the layer's style", {}, {Tag("print", {{"data", "a"}})}, {"a/24"}},
        {"the page starts in the top style",
         {FontOf(10), FontOf(16)},
         {Tag("print", {{"data", "a"}})},
         {"a/16"}},
        {"font and /font",
         {FontOf(24)},
         {Tag("font", {{"size", "16"}}), Tag("print", {{"data", "a"}}), Tag("/font"),
          Tag("print", {{"data", "b"}})},
         {"a/16", "b/24"}},
        // The excluded style does not show, but it is on the stack: the first "/font" pops it
        // and not the 16 below it.
        {"exclude_backlog",
         {FontOf(24)},
         {Tag("font", {{"size", "16"}}), Tag("font", {{"size", "20"}, {"exclude_backlog", "1"}}),
          Tag("print", {{"data", "a"}}), Tag("/font"), Tag("print", {{"data", "b"}}), Tag("/font"),
          Tag("print", {{"data", "c"}})},
         {"a/16", "b/16", "c/24"}},
        {"exclude_backlog 0 and empty do not exclude",
         {FontOf(24)},
         {Tag("font", {{"size", "16"}, {"exclude_backlog", "0"}}), Tag("print", {{"data", "a"}}),
          Tag("font", {{"size", "12"}, {"exclude_backlog", ""}}), Tag("print", {{"data", "b"}})},
         {"a/16", "b/12"}},
        {"/font pops down to the oldest style and no further",
         {FontOf(10), FontOf(18)},
         {Tag("/font"), Tag("/font"), Tag("print", {{"data", "a"}})},
         {"a/10"}},
        {"other blocks are skipped",
         {FontOf(24)},
         {Tag("fontinit", {{"size", "8"}}), Tag("link"), Tag("print", {{"data", "a"}})},
         {"a/24"}},
    };
    // Resets the layer, its record and its style so no case inherits the last one's state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page->ClearNow();
        page->made.clear();
        page->GetStyle() = FontOf(24);
        // RenderPage types the blocks again into the given layer, starting from the stack's top
        // style, with clearTop false here.
        backlog->RenderPage(c.fonts, c.blocks, false, page);
        EXPECT_EQ(page->made, c.made);
    }
}

TEST_F(BackLogTest, ClearTopPutsEveryStyleAtTheTop) {
    const std::vector<CScriptBlock> blocks{Tag("font", {{"size", "16"}}), Tag("print", {{"data", "a"}})};
    // The top of 7 from FontOf stays without clearTop and becomes 0 with it; this is checked on
    // the style in force after the font tag.
    for (bool clearTop : {false, true}) {
        SCOPED_TRACE(clearTop);
        page->GetStyle() = FontOf(24);
        backlog->RenderPage({FontOf(24)}, blocks, clearTop, page);
        EXPECT_EQ(page->GetStyle().top, clearTop ? 0.0f : 7.0f);
    }
}

TEST_F(BackLogTest, RubyOverTwoPrintsIsOneWordAndStrayRubyEndsAreIgnored) {
    // The leading /ruby has no open ruby and is skipped. The first ruby's text covers both prints
    // up to the matching /ruby, and the nested ruby is ignored. The extra /ruby before the last
    // print does nothing, so exactly two blocks are made.
    const std::vector<CScriptBlock> blocks{
        Tag("/ruby"), Tag("ruby", {{"text", P("かんじ")}}),
        Print("漢"),  Tag("ruby", {{"text", P("ちがう")}}), // a second ruby inside a ruby is ignored
        Print("字"),  Tag("/ruby"),
        Tag("/ruby"), Print("を"),
    };
    backlog->RenderPage({FontOf(24)}, blocks, false, page);
    EXPECT_EQ(page->made, (std::vector<std::string>{"漢字(かんじ)/24", "を/24"}));
}

TEST_F(BackLogTest, RtBreaksTheLineAndOmitsBlankLinesWhenAsked) {
    struct Case {
        Params params;
        size_t lines;
    };
    // The two rt tags after the first print end its line and then make an empty one, giving three
    // lines. An omitblankline of "1" or empty drops the blank line, leaving two; "0" keeps it.
    for (const Case& c : {Case{{}, 3}, Case{{{"omitblankline", "0"}}, 3}, Case{{{"omitblankline", "1"}}, 2},
                          Case{{{"omitblankline", ""}}, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(c.params));
        page->ClearNow();
        backlog->RenderPage({FontOf(24)}, {Print("あ"), Tag("rt"), Tag("rt", c.params), Print("い")}, false,
                            page);
        // The line index is zero-based, hence the plus one.
        EXPECT_EQ(page->GetCurrentLineIndex() + 1, int(c.lines));
    }
}

TEST_F(BackLogTest, VoiceLinkPlaysItsVoiceOnEveryClick) {
    page->GetStyle().width = 200.0f;
    const std::vector<CScriptBlock> blocks{
        Tag("voice", {{"storage", "v1.ogg"}, {"size", "20"}}),
        Print("あ"),
        Tag("/voice"),
        Print("い"),
    };
    backlog->RenderPage({FontOf(24)}, blocks, false, page);
    // The voice tag's size 20 applies only to the print it encloses, and after /voice the text is
    // back at 24. A single link covers that one character and is closed by /voice.
    EXPECT_EQ(page->made, (std::vector<std::string>{"あ/20", "い/24"}));
    ASSERT_EQ(page->GetLinks().size(), 1u);
    ASSERT_EQ(page->GetLinks()[0]->chars.size(), 1u);
    EXPECT_FALSE(page->IsLinkOpen());

    // A click turns the layer's links off before the handler runs; playing the voice turns
    // them on again, so the second click plays it again.
    const CTextLayer::COneBlock& first = *page->GetLines().at(0)->blocks.at(0);
    // Aims at the horizontal middle of the first typed block, the one inside the voice link.
    const float x = first.x + first.width / 2.0f;
    // Each pass is a full press, input pass and release, so voices grows by one entry per click.
    for (int click = 1; click <= 2; ++click) {
        input.MoveTo(int(x), 20);
        input.Press();
        page->ProcessInput(CMatrix2D(), 1.0f);
        page->ClearChangeFlags();
        input.Release();
        EXPECT_EQ(voices, std::vector<std::string>(size_t(click), "v1.ogg"));
    }
}

TEST_F(BackLogTest, VoiceLinkOutlivingItsBacklogDoesNothing) {
    backlog->RenderPage({FontOf(24)}, {Tag("voice", {{"storage", "v.ogg"}}), Print("あ"), Tag("/voice")},
                        false, page);
    ASSERT_EQ(page->GetLinks().size(), 1u);
    backlog.reset(); // a loaded game replaced it
    // Calling the link's handler directly after the backlog is destroyed must record no voice.
    page->GetLinks()[0]->onClick();
    EXPECT_TRUE(voices.empty());
}

TEST_F(BackLogTest, NullLayerIsNotTouched) {
    // With a null target RenderPage types nothing, and the fixture's page stays untouched.
    backlog->RenderPage({FontOf(24)}, {Print("あ")}, false, nullptr);
    EXPECT_TRUE(page->made.empty());
}

TEST_F(BackLogTest, PageTweenListsAreFourDistinctLists) {
    // Counts distinct addresses over the four up/out combinations; four keys mean no two
    // combinations share a list.
    std::map<CBackLog::TweenList*, int> seen;
    for (bool up : {false, true})
        for (bool out : {false, true})
            ++seen[&backlog->GetPageTweenList(up, out)];
    EXPECT_EQ(seen.size(), 4u);
}

// ---- the saved form ----

class BackLogSaveTest : public BackLogTest {
protected:
    // Saves the process-wide extension list so TearDown can put it back, then empties it so only
    // what CSaveData registers is present.
    void SetUp() override {
        BackLogTest::SetUp();
        saved = SerializerExtensions();
        SerializerExtensions().clear();
        saveData = std::make_unique<CSaveData>(); // puts the tween plug-in into the list
    }
    void TearDown() override {
        SerializerExtensions() = saved;
        BackLogTest::TearDown();
    }
    static MemoryPtr Write(CBackLog& source) {
        CSerializer writer;
        // Every write and read in these tests passes 31, including SavedCounts and ForgedBacklog,
        // so the archives match.
        writer.WriteObject(source, 31);
        return writer.Finish();
    }
    static void Read(MemoryPtr memory, CBackLog& target) {
        CSerializer reader;
        // Both calls return false on success, so a failed read stops the test here.
        ASSERT_FALSE(reader.OpenForRead(std::move(memory)));
        ASSERT_FALSE(reader.ReadObject(target, 31));
    }

    std::vector<std::shared_ptr<ISerializerExtension>> saved;
    std::unique_ptr<CSaveData> saveData;
};

// The u32 counts of the saved fields, as the archive holds them (missing fields absent).
struct CountProbe : public ISerializable {
    std::map<uint32_t, uint32_t> counts;
    void Serialize(CSerializer&) override {}
    void Deserialize(CSerializer& archive) override {
        // Each of fields 1 to 7 is read as a u32 count; SeekField returning true means the field
        // is absent, and absent fields are left out of the map.
        for (uint32_t tag = 1; tag <= 7; ++tag) {
            if (archive.SeekField(tag, false)) continue;
            uint32_t count = 99;
            archive.ReadField(count, tag);
            counts[tag] = count;
        }
    }
};

std::map<uint32_t, uint32_t> SavedCounts(MemoryPtr memory) {
    CSerializer reader;
    CountProbe probe;
    EXPECT_FALSE(reader.OpenForRead(std::move(memory)));
    EXPECT_FALSE(reader.ReadObject(probe, 31));
    return probe.counts;
}

TEST_F(BackLogSaveTest, EmptyBacklogSavesZeroCountsOnly) {
    // All seven fields are written even when the backlog is empty.
    const std::map<uint32_t, uint32_t> zero{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};
    EXPECT_EQ(SavedCounts(Write(*backlog)), zero);
}

TEST_F(BackLogSaveTest, TweenListsGoUnderTheirOwnFields) {
    // Each list gets a different length, 1 to 4, so the counts show which field holds which list.
    for (int n = 0; n < 1; ++n)
        backlog->GetPageTweenList(false, false).emplace_back();
    for (int n = 0; n < 2; ++n)
        backlog->GetPageTweenList(false, true).emplace_back();
    for (int n = 0; n < 3; ++n)
        backlog->GetPageTweenList(true, false).emplace_back();
    for (int n = 0; n < 4; ++n)
        backlog->GetPageTweenList(true, true).emplace_back();
    const auto counts = SavedCounts(Write(*backlog));
    EXPECT_EQ(counts.at(3), 1u); // down, in
    EXPECT_EQ(counts.at(4), 2u); // down, out
    EXPECT_EQ(counts.at(5), 3u); // up, in
    EXPECT_EQ(counts.at(6), 4u); // up, out
}

TEST_F(BackLogSaveTest, PagesStylesBlocksAndTweensComeBack) {
    page->AddTextNoRest(P("あい"));
    // Two /font tags against one font leave one unmatched end, so with includeFont the stored
    // stack is 20 and 30, as checked below.
    CBackLog::BlockList first{Tag("font", {{"size", "16"}}), Print("あい"), Tag("/font"), Tag("/font")};
    // A line number set by hand, so Equals can show it survives the round trip.
    first[1].line = 12;
    backlog->AddPage(page, {FontOf(10), FontOf(20), FontOf(30)}, first, true, "one");
    // A second page with no layer, one style and an rt param, so empty boxes and block params are
    // also round-tripped.
    backlog->AddPage(nullptr, {FontOf(12)}, {Print("う"), Tag("rt", {{"omitblankline", "1"}})}, true, "");
    const CTextLayer::CTweenInfo tween(2, true, 3, 0.5f, 300, 20, true, -1, true);
    backlog->GetPageTweenList(true, false) = {tween, CTextLayer::CTweenInfo()};
    backlog->GetPageTweenList(false, true) = {tween};

    auto loaded = std::make_shared<CBackLog>(nullptr, nullptr);
    loaded->GetPageTweenList(false, false) = {tween}; // replaced by the saved empty list
    Read(Write(*backlog), *loaded);

    ExpectAligned(*loaded, 2);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded->GetPages()[i].box, backlog->GetPages()[i].box);
        EXPECT_EQ(loaded->GetPages()[i].annotation, backlog->GetPages()[i].annotation);
        // Layers are not saved; a loaded page has none until it is typed again.
        EXPECT_EQ(loaded->GetPages()[i].layer, nullptr);
        EXPECT_EQ(loaded->GetFontStacks()[i], backlog->GetFontStacks()[i]);
        const auto& blocks = loaded->GetBlockLists()[i];
        ASSERT_EQ(blocks.size(), backlog->GetBlockLists()[i].size());
        for (size_t b = 0; b < blocks.size(); ++b)
            EXPECT_TRUE(blocks[b].Equals(backlog->GetBlockLists()[i][b])) << b;
    }
    // The first page's box came from typed text, so it is still nonzero after loading.
    EXPECT_GT(loaded->GetPages()[0].box.maxX, 0.0f);
    EXPECT_EQ(Sizes(loaded->GetFontStacks()[0]), (std::vector<uint32_t>{20, 30})); // one unmatched "/font"
    for (bool up : {false, true})
        for (bool out : {false, true})
            EXPECT_EQ(loaded->GetPageTweenList(up, out), backlog->GetPageTweenList(up, out)) << up << out;
}

TEST_F(BackLogSaveTest, TweensWithoutTheirPlugInAreDroppedAndThePagesStay) {
    backlog->AddPage(nullptr, {}, {Print("あ")}, false, "a");
    backlog->GetPageTweenList(true,
                              true) = {CTextLayer::CTweenInfo(1, false, 0, 4.0f, 100, 0, false, 0, true)};
    // With no extension registered for both the write and the read, the tweens are dropped while
    // the page still loads.
    SerializerExtensions().clear();
    auto loaded = std::make_shared<CBackLog>(nullptr, nullptr);
    Read(Write(*backlog), *loaded);
    ExpectAligned(*loaded, 1);
    EXPECT_TRUE(loaded->GetPageTweenList(true, true).empty());
}

// An archive of a backlog with chosen page-list lengths (a field of length -1 is left out),
// the pages annotated "p0", "p1", ...
struct ForgedBacklog : public ISerializable {
    int pages = 0, stacks = 0, lists = 0;
    void Serialize(CSerializer& archive) override {
        if (pages >= 0) {
            // Pages are default except for their annotations, and are written under field 7.
            std::deque<CBackLog::CPage> forged(static_cast<size_t>(pages));
            for (int i = 0; i < pages; ++i)
                forged[size_t(i)].annotation = "p" + std::to_string(i);
            archive.WriteObjectSequence(forged, 7);
        }
        // Stacks go under field 1 and block lists under field 2, each as a count followed by that
        // many zero entries; a negative count leaves the field out.
        for (auto [count, tag] : {std::pair{stacks, 1u}, std::pair{lists, 2u}}) {
            if (count < 0) continue;
            archive.WriteField(uint32_t(count), tag);
            for (int i = 0; i < count; ++i)
                archive.WriteField(uint32_t(0));
        }
    }
    void Deserialize(CSerializer&) override {}
};

TEST_F(BackLogSaveTest, DamagedArchiveNeverLeavesPageListsOfDifferentLengths) {
    struct Case {
        int pages, stacks, lists;
        size_t kept;
        std::string oldest;
    };
    // The backlog already holds two pages ("old0", "old1") when each archive is read.
    const std::vector<Case> cases{
        {3, 2, 3, 2, "p0"},     {2, 3, 3, 2, "p0"},         {3, 3, 1, 1, "p0"},
        {0, 3, 3, 0, ""},       {3, -1, -1, 2, "p0"}, // missing fields keep the two stored lists
        {-1, 1, -1, 1, "old0"}, {105, 105, 105, 101, "p4"},
    };
    // The three loaded lists are cut to the shortest length, with the extra entries taken from the
    // newest end: three pages with two stacks keep p0 and p1. A missing field keeps the backlog's
    // two stored entries, so (3, -1, -1) keeps two pages and (-1, 1, -1) keeps only old0. Reading
    // 105 of each goes through the 101-page limit, which drops the four oldest.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pages << " " << c.stacks << " " << c.lists);
        auto loaded = std::make_shared<CBackLog>(nullptr, nullptr);
        loaded->AddPage(nullptr, {}, {Print("あ")}, false, "old0");
        loaded->AddPage(nullptr, {}, {Print("い")}, false, "old1");
        ForgedBacklog forged;
        forged.pages = c.pages;
        forged.stacks = c.stacks;
        forged.lists = c.lists;
        CSerializer writer;
        writer.WriteObject(forged, 31);
        Read(writer.Finish(), *loaded);
        ExpectAligned(*loaded, c.kept);
        if (c.kept > 0) {
            EXPECT_EQ(loaded->GetPages().front().annotation, c.oldest);
        }
    }
}

} // namespace
