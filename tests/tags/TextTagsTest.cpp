#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/File.h"
#include "tags/BacklogTags.h"
#include "tags/ClickGlyph.h"
#include "tags/ModeTags.h"
#include "tags/SceneTweens.h"
#include "tags/SoundTags.h"
#include "tags/TextTags.h"
#include "tags/VariableTags.h"

namespace {

using Strings = std::vector<std::string>;

// The text family on a fake engine without a stage: the bookkeeping of the tags (page
// records, font stacks, tween lists, the message-layer stack) without anything drawn.
class TextTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharsetKind(UTF_8); // the parser reads the scripts in the process's encoding
        text.AddTags(map);
        text.ResetFonts();
        engine.caret.file = "story.iet";
    }
    void TearDown() override { SetCharsetKind(SHIFT_JIS); }
    // Each block of `script` as tag text.
    static Strings T(const std::string& script) {
        Strings out;
        for (const CScriptBlock& block : CFakeEngine::Blocks(script))
            out.push_back(block.ToTagText());
        return out;
    }
    // The current page's record of `layer` as tag text.
    Strings Page(const std::string& layer = "") {
        Strings out;
        for (const CScriptBlock& block : engine.saveData.messageBlocks[layer])
            out.push_back(block.ToTagText());
        return out;
    }
    const CTextTags::FontStack& Stack(const std::string& layer = "") { return text.FontStacks().at(layer); }
    std::vector<uint32_t> Sizes(const std::string& layer = "") {
        std::vector<uint32_t> out;
        for (const CFontProperty& font : Stack(layer))
            out.push_back(font.size);
        return out;
    }

    CFakeEngine engine;
    CModeTags modes{engine};
    CBacklogTags backlog{engine, modes};
    CClickGlyph glyph{engine};
    CSoundTags sound{engine, modes, std::make_shared<CFileFactory>(), nullptr};
    CVariableTags variables{engine, sound};
    CTextTags text{engine, backlog, glyph, variables};
    TagMap map;
};

TEST_F(TextTagsTest, TheTextTagsRecordTheirBlocksOnTheCurrentPage) {
    struct Case {
        const char* script;
        const char* page; // the blocks recorded, as a script
    };
    const Case cases[] = {
        {"あいう[rt][rt omitblankline=1][scein][sceout]",
         "[print data=あいう][rt][rt omitblankline=1][scein][sceout]"},
        {"[fontinit][font size=30][/font]", "[fontinit][font size=30][/font]"},
        // The link names the file it stands in.
        {"[link label=a]は[/link][link file=other.iet type=2][/link]",
         "[link file=story.iet label=a][print data=は][/link][link file=other.iet type=2][/link]"},
        {"[prohibit head=あ][indent pair=「」][wordparts parts=ab]",
         "[prohibit head=あ][indent pair=「」][wordparts parts=ab]"},
        {"[ruby text=かん]漢[/ruby]", "[ruby text=かん][print data=漢][/ruby]"},
        // Settings kept elsewhere, and tags that failed, record nothing.
        {"[fontdefault size=40][scetween mode=add type=in param=alpha][linkreset][linkenable][linkdisable]",
         ""},
        {"[glyph layer=g][chgmsg id=x stack=0][chgmsg id=\"\" stack=0]", ""},
        {"[fontinit][/font][/ruby]", "[fontinit]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine.saveData.Clear();
        engine.Run(map, c.script);
        EXPECT_EQ(Page(), T(c.page));
        // A replayed page records nothing.
        engine.saveData.Clear();
        text.ResetRuby();
        engine.Run(map, c.script, true);
        EXPECT_TRUE(engine.saveData.messageBlocks.empty() || Page().empty());
        EXPECT_TRUE(engine.saveData.pendingProhibitBlocks.empty());
        EXPECT_TRUE(engine.saveData.pendingLayoutBlocks.empty());
    }
}

TEST_F(TextTagsTest, APageEndHandsThePageToTheBacklogAndStartsTheNextFromTheStylesInForce) {
    engine.variables.SetString("s.backlog.annotation", "first");
    engine.Run(map, "[prohibit head=あ][indent pair=「」][wordparts parts=ab][font size=30]あい[rp]");
    ASSERT_EQ(engine.backlog->GetPages().size(), 1u);
    EXPECT_EQ(engine.backlog->GetPages()[0].annotation, "first");
    EXPECT_EQ(engine.backlog->GetBlockLists()[0].size(), 5u);
    EXPECT_TRUE(engine.saveData.messageBlocks[""].empty());
    // The next page starts in the stack as it stands; the page's last rules are in force.
    EXPECT_EQ(engine.saveData.messageLayerFonts[""], Stack());
    EXPECT_EQ(engine.saveData.prohibitBlocks[""].ToTagText(), T("[prohibit head=あ]")[0]);
    EXPECT_EQ(engine.saveData.layoutBlocks[""].ToTagText(), T("[wordparts parts=ab]")[0]);
    EXPECT_TRUE(engine.saveData.pendingProhibitBlocks.empty());
    EXPECT_TRUE(engine.saveData.pendingLayoutBlocks.empty());

    // "backlog=0" writes no page, yet the page's record goes; "backlog=1" and no parameter
    // write one. A restored page end changes nothing.
    struct Case {
        const char* script;
        bool restore;
        size_t pages;
        size_t pageBlocks;
    };
    const Case cases[] = {
        {"う[rp backlog=0]", false, 1, 0},
        {"う[rp backlog=1]", false, 2, 0},
        {"う[rp]", false, 3, 0},
        {"[rp]", true, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine.Run(map, c.script, c.restore);
        EXPECT_EQ(engine.backlog->GetPages().size(), c.pages);
        EXPECT_EQ(engine.saveData.messageBlocks[""].size(), c.pageBlocks);
        engine.saveData.messageBlocks[""] = {CScriptBlock("print", "data", "え", 1)};
    }
}

TEST_F(TextTagsTest, FontTagsKeepAStackPerLayer) {
    struct Case {
        const char* script;
        std::vector<uint32_t> sizes;
        bool missingPair;
    };
    const Case cases[] = {
        {"[font size=30][font size=40]", {24, 30, 40}, false},
        {"[font size=30][font size=40][/font]", {24, 30}, false},
        // "/font" right after "fontinit" finds no pair and keeps the default style.
        {"[font size=30][fontinit][/font]", {24}, true},
        // "stack=0" replaces the last style, so the later "/font" finds no pair.
        {"[fontinit][font size=30 stack=0][/font]", {30}, true},
        {"[font size=30 stack=1][font size=40 stack="
         "]",
         {24, 30, 40},
         false},
        {"[font size=30][font size=40 stack=0]", {24, 40}, false},
        // "fontinit" starts from the default style as "fontdefault" left it.
        {"[fontdefault size=50][fontinit][font color=ff0000]", {50, 50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        text.ResetFonts();
        engine.log.clear();
        engine.Run(map, c.script);
        EXPECT_EQ(Sizes(), c.sizes);
        EXPECT_EQ(!engine.log.empty(), c.missingPair);
        if (c.missingPair) {
            EXPECT_EQ(engine.log.back(), "3: [/font] 対になるfontタグが見つかりません。");
        }
    }
    // The page-break choice travels with the stack: a new style takes the one in force.
    text.ResetFonts();
    engine.Run(map, "[font overflow=1][font size=30]");
    EXPECT_EQ(Stack().back().overflow, 1);
    engine.Run(map, "[font overflow=0 stack=0]");
    EXPECT_EQ(Stack().back().overflow, 0);
    // Each layer has its own stack.
    engine.Run(map, "[chgmsg id=side][font size=12]");
    EXPECT_EQ(Sizes("side"), (std::vector<uint32_t>{24, 12}));
    EXPECT_EQ(Sizes(""), (std::vector<uint32_t>{24, 24, 30}));
}

TEST_F(TextTagsTest, TheDefaultStyleNamesTheDefaultFaceInTheGamesEncoding) {
    EXPECT_EQ(CTextTags::MakeDefaultFont(UTF_8).face, "ＭＳ ゴシック");
    EXPECT_EQ(CTextTags::MakeDefaultFont(UTF_8).rubyface, "ＭＳ ゴシック");
    EXPECT_EQ(CTextTags::MakeDefaultFont(SHIFT_JIS).face, std::string(kDefaultFontFace));
    EXPECT_EQ(text.DefaultFont().face, "ＭＳ ゴシック");
    // The reset leaves "" and "backlog" with the default style alone.
    engine.Run(map, "[fontdefault size=50][font size=30][chgmsg id=x stack=0]");
    text.ResetFonts();
    EXPECT_EQ(text.DefaultFont(), CTextTags::MakeDefaultFont(UTF_8));
    EXPECT_EQ(text.FontStacks().size(), 2u);
    EXPECT_EQ(Stack(""), CTextTags::FontStack{text.DefaultFont()});
    EXPECT_EQ(Stack("backlog"), CTextTags::FontStack{text.DefaultFont()});
}

TEST_F(TextTagsTest, ScetweenFillsTheNamedList) {
    using T = CTextLayer::CTweenInfo;
    using K = CSceneTweens;
    struct Case {
        const char* params;
        CSceneTweens::Kind kind;
        T tween;
    };
    const Case cases[] = {
        {"type=in param=alpha diff=255 time=500 msec=200", K::IN,
         T(2, false, 31, 1.0f, 500, 0, false, 0, false)},
        {"type=in msec=200", K::IN, T(6, false, 31, 0.0f, 200, 0, false, 0, false)},
        {"type=out param=entirexscale diff=50 ease=easeout_cubic", K::OUT,
         T(3, true, 5, 0.5f, 0, 0, false, 0, true)},
        {"type=show param=yscale diff=-20 ease=none delay=30 randomdelay=1", K::SHOW,
         T(4, false, 0, -0.2f, 0, 30, true, 0, false)},
        {"type=hide param=entire ease=easeinout_bounce diff=7", K::HIDE,
         T(6, false, 30, 7.0f, 0, 0, false, 0, true)},
        {"type=in param=rotate ease=bogus diff=1.5 randomdelay=0", K::IN,
         T(5, false, 31, 1.5f, 0, 0, false, 0, false)},
        {"type=in param=entiretop", K::IN, T(1, true, 31, 0.0f, 0, 0, false, 0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        engine.sceneTweens.Clear();
        engine.Run(map, std::string("[scetween mode=add ") + c.params + "]");
        EXPECT_EQ(engine.sceneTweens.Of(c.kind, ""), CTextLayer::TweenList{c.tween});
    }

    // The lists belong to the current layer; the backlog's four lists to the backlog.
    engine.sceneTweens.Clear();
    engine.Run(map, "[scetween mode=add type=in][chgmsg id=x][scetween mode=add type=in]"
                    "[scetween mode=add type=in]");
    EXPECT_EQ(engine.sceneTweens.Of(CSceneTweens::IN, "").size(), 1u);
    EXPECT_EQ(engine.sceneTweens.Of(CSceneTweens::IN, "x").size(), 2u);
    engine.Run(map, "[scetween mode=init type=in]");
    EXPECT_TRUE(engine.sceneTweens.Of(CSceneTweens::IN, "x").empty());
    EXPECT_EQ(engine.sceneTweens.Of(CSceneTweens::IN, "").size(), 1u);
    engine.Run(map, "[scetween mode=add type=backlog_down_in][scetween mode=add type=backlog_up_out]"
                    "[scetween mode=add type=backlog_up_out]");
    EXPECT_EQ(engine.backlog->GetPageTweenList(false, false).size(), 1u);
    EXPECT_FALSE(engine.backlog->GetPageTweenList(false, false)[0].out);
    EXPECT_EQ(engine.backlog->GetPageTweenList(true, true).size(), 2u);
    EXPECT_TRUE(engine.backlog->GetPageTweenList(true, true)[0].out);
    engine.Run(map, "[scetween mode=init type=backlog_up_out]");
    EXPECT_TRUE(engine.backlog->GetPageTweenList(true, true).empty());
    // Without a known type or mode no list changes.
    engine.Run(map, "[scetween mode=add][scetween mode=add type=sideways][scetween mode=clear type=in]"
                    "[scetween type=in]");
    EXPECT_TRUE(engine.sceneTweens.Of(CSceneTweens::IN, "x").empty());
    EXPECT_EQ(engine.sceneTweens.Of(CSceneTweens::IN, "").size(), 1u);
}

TEST_F(TextTagsTest, RubySectionsCollectTheirTextAndReportUnmatchedTags) {
    engine.Run(map, "[ruby text=かん]漢[ruby text=ちがう]字");
    EXPECT_TRUE(text.IsRubyOpen());
    EXPECT_EQ(text.RubyText(), "かん");
    EXPECT_EQ(text.RubyBaseText(), "漢字");
    // Reported as the engine's own words, which it shows in the game's encoding.
    EXPECT_EQ(engine.log,
              (Strings{"error: " + T("[ruby text=ちがう]")[0] + " rubyタグは二重にできません。"}));
    EXPECT_EQ(Page(), T("[ruby text=かん][print data=漢][ruby text=ちがう][print data=字]"));
    engine.Run(map, "[/ruby]");
    EXPECT_FALSE(text.IsRubyOpen());
    engine.log.clear();
    engine.Run(map, "[/ruby]");
    EXPECT_EQ(engine.log, (Strings{"error: [/ruby] 対になるrubyタグが見つかりません。"}));
    EXPECT_EQ(Page().size(), 5u);
    // The reset closes an open section.
    engine.Run(map, "[ruby text=よみ]");
    text.ResetRuby();
    EXPECT_FALSE(text.IsRubyOpen());
    EXPECT_TRUE(text.RubyText().empty());
}

TEST_F(TextTagsTest, ChgmsgKeepsAStackOfLayers) {
    struct Step {
        const char* script;
        const char* current;
        Strings stack;
        const char* log; // the message of the last log line
    };
    const Step steps[] = {
        {"[chgmsg id=sub]", "sub", {""}, "メッセージレイヤーが sub に変更されました。"},
        {"[chgmsg id=third stack=0]", "third", {""}, "メッセージレイヤーが third に変更されました。"},
        // Back to the layer saved by the earlier "chgmsg", not to the one before this tag.
        {"[/chgmsg]", "", {}, "メッセージレイヤーが  に変更されました。"},
        {"[/chgmsg]", "", {}, "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。"},
        {"[chgmsg id=a][chgmsg id=b]", "b", {"", "a"}, "メッセージレイヤーが b に変更されました。"},
        {"[/chgmsg]", "a", {""}, "メッセージレイヤーが a に変更されました。"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        engine.TakeCalls();
        engine.Run(map, step.script);
        EXPECT_EQ(engine.messageLayerName, step.current);
        EXPECT_EQ(text.MessageLayerStack(), step.stack);
        EXPECT_EQ(engine.log.back(), "3: " + T(step.script).back() + " " + step.log);
        const bool changed = std::string(step.log).find("変更") != std::string::npos;
        EXPECT_EQ(engine.variables.GetString("s.current_message_layer"), step.current);
        EXPECT_EQ(engine.TakeCalls().empty(), !changed); // the glyph is hidden
    }

    // The first visit gives a layer the default style; a later one keeps its stack.
    engine.saveData.Clear();
    engine.Run(map, "[chgmsg id=new][font size=30]");
    EXPECT_EQ(Sizes("new"), (std::vector<uint32_t>{24, 30}));
    EXPECT_EQ(engine.saveData.messageLayerFonts["new"].size(), 1u);
    engine.Run(map, "[chgmsg id=a][chgmsg id=new]");
    EXPECT_EQ(Sizes("new"), (std::vector<uint32_t>{24, 30}));
    EXPECT_EQ(engine.saveData.messageLayerFonts["new"].size(), 1u);

    // Taking a layer out of the tree drops its layer history; placing it keeps it.
    engine.saveData.recordedTags["new"] = {CScriptBlock("lyprop")};
    engine.saveData.recordedTags["a"] = {CScriptBlock("lyprop")};
    engine.Run(map, "[chgmsg id=a layered=1][chgmsg id=new layered=0]");
    EXPECT_EQ(engine.saveData.recordedTags.count("new"), 0u);
    EXPECT_EQ(engine.saveData.recordedTags.count("a"), 1u);
}

TEST_F(TextTagsTest, AnUnnamedLayerGetsAnIdNoLayerHasYet) {
    // The generator's next two draws, taken from a copy of it.
    std::mt19937 next = variables.Generator();
    const std::string first = std::to_string(next() % 65536u);
    const std::string second = std::to_string(next() % 65536u);
    ASSERT_NE(first, second);
    engine.Run(map, "[chgmsg id=" + first + " stack=0][font size=30][chgmsg]");
    EXPECT_EQ(engine.messageLayerName, second);
    EXPECT_EQ(text.MessageLayerStack(), Strings{first});
    EXPECT_EQ(Sizes(first), (std::vector<uint32_t>{24, 30}));
    EXPECT_EQ(Sizes(second), (std::vector<uint32_t>{24}));
}

TEST_F(TextTagsTest, GlyphSetsTheCurrentLayersGlyphs) {
    using G = CGlyphInfo;
    struct Case {
        const char* script;
        bool homing, lineOn, pageOn;
        const char *line, *page;
        TPoint<int> lineOffset, pageOffset;
    };
    const Case cases[] = {
        // Without "rplayer" the page glyph copies the line glyph.
        {"[glyph layer=ui.g left=5 top=6]", false, true, true, "ui.g", "ui.g", {5, 6}, {5, 6}},
        {"[glyph layer=ui.g rplayer=ui.p rpleft=7 rptop=8 homing=1]",
         true,
         true,
         true,
         "ui.g",
         "ui.p",
         {5, 6},
         {7, 8}},
        // Without "layer" the line glyph goes off, keeping its path; "homing" stays unless given.
        {"[glyph rplayer=ui.q]", true, false, true, "ui.g", "ui.q", {5, 6}, {7, 8}},
        {"[glyph homing=0]", false, false, false, "ui.g", "ui.g", {5, 6}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine.Run(map, c.script);
        const G& info = glyph.Settings()[""];
        EXPECT_EQ(info.homing, c.homing);
        EXPECT_EQ(info.lineGlyphOn, c.lineOn);
        EXPECT_EQ(info.pageGlyphOn, c.pageOn);
        EXPECT_EQ(info.lineGlyphLayer, c.line);
        EXPECT_EQ(info.pageGlyphLayer, c.page);
        EXPECT_EQ(info.lineGlyphOffset, c.lineOffset);
        EXPECT_EQ(info.pageGlyphOffset, c.pageOffset);
    }
    engine.Run(map, "[chgmsg id=x][glyph layer=other]");
    EXPECT_EQ(glyph.Settings()["x"].lineGlyphLayer, "other");
    EXPECT_EQ(glyph.Settings()[""].lineGlyphLayer, "ui.g");
}

TEST_F(TextTagsTest, TheResetStepsForgetTheMessageLayers) {
    engine.Run(map, "[chgmsg id=a][chgmsg id=b][ruby text=x]");
    text.ResetMessageLayers();
    text.ResetRuby();
    EXPECT_EQ(engine.messageLayerName, "");
    EXPECT_TRUE(text.MessageLayerStack().empty());
    EXPECT_FALSE(text.IsRubyOpen());
}

} // namespace
