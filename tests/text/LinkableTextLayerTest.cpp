// Links in message text with a fake pointer: link ranges over wrapped lines, the shared
// highlight with roll-over and roll-out, clicks that disable every link, handlers that change
// the layer while it polls its links, coloured links and copies.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../display/LayerTestKit.h"
#include "TextLayerTestSupport.h"
#include "core/TweenRegistry.h"
#include "text/LinkableTextLayer.h"

namespace {

using CLinkChar = CLinkableTextLayer::CLinkableOneChar;

// Body characters are 24 wide and stand at y 8-32 of each 32-high line; the text area holds
// two of them per line.
class LinkableTextLayerTest : public TextLayerFixture {
protected:
    void SetUp() override {
        TextLayerFixture::SetUp();
        ClearTweenRegistries();
        links = MakeLinkable();
    }
    void TearDown() override {
        links.reset();
        TextLayerFixture::TearDown();
        ClearTweenRegistries();
    }
    std::shared_ptr<CLinkableTextLayer> MakeLinkable() {
        auto l = std::make_shared<CLinkableTextLayer>(fontRenderer, graphics);
        l->SetCharset(SHIFT_JIS);
        l->GetStyle().face = "fake";
        l->GetStyle().rubyface = "fake";
        l->GetStyle().width = 60.0f;
        return l;
    }
    // One input pass with the pointer on the centre of body character `column` of `line`.
    void PointAt(int line, int column) {
        input.MoveTo(24 * column + 12, 32 * line + 20);
        Frame();
    }
    void Frame() {
        links->ProcessInput(CMatrix2D(), 1.0f);
        links->ClearChangeFlags();
        input.Release();
    }
    CLinkableTextLayer::CLinkableOneChar& Char(size_t line, size_t block) const {
        return static_cast<CLinkChar&>(*links->GetLines().at(line)->blocks.at(block)->baseChars.at(0));
    }
    CLinkableTextLayer::Handler Count(int& n) {
        return [&n] { ++n; };
    }

    CFakeInput input; // made before the layers, whose overlays capture it
    std::shared_ptr<CLinkableTextLayer> links;
    int clicks = 0, overs = 0, outs = 0;
};

TEST_F(LinkableTextLayerTest, LinkSpansWrappedLinesAndLightsUpAsOne) {
    links->AddTextNoRest(T("あ"));
    links->StartLink(Count(clicks), Count(overs), Count(outs));
    links->AddTextNoRest(T("いうえ")); // い on line 0, うえ on line 1
    links->EndLink();
    links->AddTextNoRest(T("お"));
    ASSERT_EQ(links->GetLinks().size(), 1u);
    const auto& linked = links->GetLinks()[0]->chars;
    ASSERT_EQ(linked.size(), 3u);
    EXPECT_EQ(linked[0], &Char(0, 1));
    EXPECT_EQ(linked[2], &Char(1, 1));
    EXPECT_EQ(Char(0, 0).overlay, nullptr);
    EXPECT_EQ(Char(2, 0).overlay, nullptr);

    PointAt(0, 0); // plain text
    EXPECT_EQ(overs, 0);
    PointAt(1, 0); // the link's second character
    EXPECT_EQ(overs, 1);
    PointAt(0, 1); // another of its characters: no new handler call
    PointAt(1, 1);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(outs, 0);
    UpdateTweens(1000);
    UpdateTweens(1250);
    for (const CLinkChar* c : linked)
        EXPECT_NEAR(c->overlay->GetAlpha(), 0.25f, 1e-4);

    PointAt(0, 0); // off the link while the pulse rises: it runs up, then back down to 0
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(clicks, 0);
    UpdateTweens(1500);
    UpdateTweens(2000);
    UpdateTweens(2001);
    for (const CLinkChar* c : linked) {
        EXPECT_FLOAT_EQ(c->overlay->GetAlpha(), 0.0f);
        EXPECT_EQ(FindTweenById(c->highlight), nullptr);
    }
    EXPECT_EQ(GetTweenCount(), 0u);
}

TEST_F(LinkableTextLayerTest, ClickDisablesEveryLinkWithoutRollOut) {
    int otherClicks = 0;
    links->StartLink(Count(clicks), Count(overs), Count(outs));
    links->AddTextNoRest(T("あ"));
    links->StartLink(Count(otherClicks), nullptr, nullptr);
    links->AddTextNoRest(T("い"));
    PointAt(0, 0);
    UpdateTweens(1000);
    UpdateTweens(1100);
    input.Press();
    PointAt(0, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(outs, 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(Char(0, i).overlay->GetAlpha(), 0.0f);
        EXPECT_FALSE(Char(0, i).overlay->GetEventHandler(ILayer::CLICK));
    }
    // Disabled links ignore the pointer until they are enabled again.
    input.Press();
    PointAt(0, 1);
    EXPECT_EQ(otherClicks, 0);
    links->EnableLinks();
    input.Press();
    PointAt(0, 1);
    EXPECT_EQ(otherClicks, 1);
}

TEST_F(LinkableTextLayerTest, HandlersMayClearTheLayerOrOpenLinksWhileLinksArePolled) {
    // Clearing drops the link being polled and the one after it (whose characters go too).
    links->StartLink([this] { links->ClearNow(); }, nullptr, nullptr);
    links->AddTextNoRest(T("あ"));
    links->StartLink(Count(clicks), Count(overs), nullptr);
    links->AddTextNoRest(T("い"));
    input.Press();
    PointAt(0, 0);
    EXPECT_TRUE(links->GetLinks().empty());
    EXPECT_EQ(links->GetCharCount(), 0);
    EXPECT_EQ(clicks + overs, 0);

    // Opening a link and adding text from a handler: the new link waits for the next pass.
    links->StartLink(
        [this] {
            links->StartLink(Count(clicks), nullptr, nullptr);
            links->AddTextNoRest(T("うえお"));
        },
        nullptr, nullptr);
    links->AddTextNoRest(T("あい"));
    input.Press();
    PointAt(0, 0);
    ASSERT_EQ(links->GetLinks().size(), 2u);
    EXPECT_EQ(links->GetLinks()[1]->chars.size(), 3u);
    EXPECT_EQ(clicks, 0);
    input.Press();
    PointAt(1, 1); // え, the new link's second character
    EXPECT_EQ(clicks, 1);
}

TEST_F(LinkableTextLayerTest, LayoutEndsAnOpenLinkAndPlainTextStaysPlain) {
    links->AddTextNoRest(T("あ"));
    links->StartLink(Count(clicks), nullptr, nullptr);
    links->AddTextNoRest(T("い"));
    links->Render(CMatrix2D(), 1.0f); // the frame's layout ends the link
    EXPECT_FALSE(links->IsLinkOpen());
    links->AddTextNoRest(T("う"));
    EXPECT_EQ(links->GetLinks()[0]->chars.size(), 1u);
    EXPECT_EQ(Char(1, 0).overlay, nullptr);
    links->EnableLinks();
    EXPECT_EQ(Char(0, 0).overlay, nullptr);
    input.Press();
    PointAt(1, 0);
    EXPECT_EQ(clicks, 0);
    input.Press();
    PointAt(0, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(LinkableTextLayerTest, ColouredLinkSwapsItsGlyphWhileHighlighted) {
    links->StartColoredLink(nullptr, Count(overs), Count(outs), {0xFF0000});
    links->AddTextNoRest(T("あ"));
    EXPECT_EQ(links->GetLinkColors(), (std::vector<int32_t>{0xFF0000, 0, 0}));
    const CLinkChar& c = Char(0, 0);
    ASSERT_NE(c.overlay, nullptr);
    ASSERT_NE(c.glyphLayer, nullptr);
    // Another colour is another glyph of the atlas.
    EXPECT_NE(c.overlay->GetClip(), c.glyphLayer->GetClip());
    EXPECT_EQ(c.highlight, 0);
    PointAt(0, 0);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(c.highlight, 1);
    PointAt(1, 1);
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(c.highlight, 0);
    // A click leaves the coloured link plain, as a white one goes dark.
    PointAt(0, 0);
    input.Press();
    PointAt(0, 0);
    EXPECT_EQ(c.highlight, 0);
}

TEST_F(LinkableTextLayerTest, CopyHasTheTextWithoutLinksAndTheSourceKeepsWorking) {
    links->StartLink(Count(clicks), Count(overs), nullptr);
    links->AddTextNoRest(T("あい"));
    PointAt(0, 0);
    auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(links->Clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->GetLinks().empty());
    EXPECT_FALSE(copy->IsLinkOpen());
    const auto& copied = dynamic_cast<const CLinkChar&>(*copy->GetLines()[0]->blocks[0]->baseChars[0]);
    EXPECT_EQ(copied.overlay, nullptr);
    EXPECT_EQ(copied.highlight, 0);
    EXPECT_NE(copied.glyphLayer, Char(0, 0).glyphLayer);
    EXPECT_NE(Char(0, 0).highlight, 0);
    copy.reset();
    input.Press();
    PointAt(0, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(overs, 1);
}

} // namespace
