// What the software renderer sends to the window frame by frame: only the places that changed,
// nothing for a frame that changed nothing, everything when the change cannot be bounded, and
// always a screen that shows what a whole redraw would.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SolidLeaf.h"
#include "TestInput.h"
#include "core/DynamicVariables.h"
#include "core/TweenRegistry.h"
#include "platform/null/MemoryRenderWindow.h"
#include "stage/Stage.h"
#include "support/TestColours.h"
#include "text/Font.h"
#include "text/FontRenderer.h"
#include "text/TextLayer.h"

namespace {

// Every character is a square cell of the font's size, inked but for its last row and column.
class CCellFont : public CFont {
public:
    bool Load(const std::string&, int, int newSize, bool, bool, bool) override {
        size = uint8_t(newSize);
        return false;
    }
    bool GetGlyph(uint32_t, CGlyph& glyph) override {
        ink.assign(size_t(size - 1) * size_t(size - 1), 255);
        glyph = CGlyph();
        glyph.pixels = ink.data();
        glyph.cellWidth = size;
        glyph.cellHeight = size;
        glyph.bitmapWidth = size - 1;
        glyph.bitmapHeight = size - 1;
        glyph.bytesPerPixel = 1;
        glyph.pitch = size - 1;
        return false;
    }

private:
    std::vector<uint8_t> ink;
};

// A 320 x 240 game in a window of its size: a background unless asked not to, two sprites, a
// turned one, one that adds its colour, a strip and a veil larger than the screen, and a text
// area; drawn once, the first frame whole.
struct PresentStage {
    explicit PresentStage(bool lendBuffer, bool background = true) : window(320, 240) {
        window.lendBuffer = lendBuffer;
        settings.SetInt("ini.Width", 320);
        settings.SetInt("ini.Height", 240);
        stage = std::make_unique<CStage>(&window, settings, &input);
        if (background) Put("bg", Sprite(0, 0, 320, 240, 0xFF203040u, SURFACE_RGB32));
        sprite = Put("s", Sprite(8, 8, 16, 16, kRed, SURFACE_RGB32));
        other = Put("t", Sprite(120, 16, 24, 24, 0x8000FF00u, SURFACE_ARGB32));
        turned = Put("u", Sprite(176, 24, 32, 20, kBlue, SURFACE_RGB32));
        turned->SetRotate(30.0f);
        added = Put("v", Sprite(136, 32, 24, 24, 0xFF404040u, SURFACE_RGB32));
        added->SetBlendMode(BLEND_ADD);
        // A strip wider than the screen, each column of its own colour.
        wide = Put("x", Sprite(-40, 228, 400, 8, 0, SURFACE_RGB32));
        SurfacePtr stripes = wide->GetSurface();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 400; ++x)
                reinterpret_cast<uint32_t*>(stripes->GetRow(y))[x] = 0xFF000000u | uint32_t(x * 0x010203);
        }
        // A faint turned picture over everything, larger than the screen.
        veil = Put("y", Sprite(-60, -60, 480, 400, 0x20FFFFFFu, SURFACE_ARGB32));
        veil->SetRotate(10.0f);
        auto fonts = std::make_shared<CFontRenderer>(std::vector<FontPtr>{std::make_shared<CCellFont>()},
                                                     stage->Renderer());
        text = std::make_shared<CTextLayer>(fonts, stage->Renderer());
        CTextLayer::CProperty& style = text->GetStyle();
        style.face = style.rubyface = "cell";
        style.size = 24;
        style.left = 32;
        style.top = 96;
        style.width = 192;
        style.height = 80;
        Put("text", stage->NewNode(text));
        stage->FlipPages();
        stage->Render();
    }
    ~PresentStage() { ResetGlyphTables(); }

    OrvanteLayerPtr Sprite(float x, float y, int w, int h, uint32_t colour, int format) {
        return SolidLeaf(*stage, x, y, w, h, colour, format);
    }
    OrvanteLayerPtr Put(const std::string& name, OrvanteLayerPtr node) {
        stage->RootLayer()->SetLayer(name, node);
        return node;
    }
    // Where the glyph of the last character typed was drawn.
    TRect<int> LastGlyph() const {
        const auto& block = text->GetLines().back()->blocks.back();
        const auto* glyph = dynamic_cast<const CLayer*>(block->baseChars.back()->glyphLayer.get());
        return glyph != nullptr ? glyph->GetDrawRect() : TRect<int>();
    }

    CMemoryRenderWindow window;
    CDynamicVariables settings;
    TestInput input;
    std::unique_ptr<CStage> stage;
    OrvanteLayerPtr sprite, other, turned, added, wide, veil;
    std::shared_ptr<CTextLayer> text;
};

// A tween that only runs: the frames it draws show nothing new.
class IdleTween : public ITween {
public:
    bool Update(uint64_t) override { return ++updates >= 2; }
    void Stop() override {}
    void Finish() override {}
    int updates = 0;
};

struct PresentCase {
    const char* name;
    std::function<void(PresentStage&)> change;
    // The rectangles the next frame presents: none, or (empty list) the whole window.
    bool presents;
    std::function<std::vector<TRect<int>>(PresentStage&)> rects;
};

TEST(StagePresentTest, AFramePresentsWhatItsChangesCover) {
    using Rects = std::vector<TRect<int>>;
    const auto none = [](PresentStage&) { return Rects{}; };
    const PresentCase cases[] = {
        {"typing one character shows its cell", [](PresentStage& p) { (void)p.text->AddTextNoRest("A"); },
         true, [](PresentStage& p) { return Rects{p.LastGlyph()}; }},
        {"a moved sprite shows its old and its new place",
         [](PresentStage& p) {
             p.sprite->SetLeft(200);
             p.sprite->SetTop(150);
         },
         true,
         [](PresentStage&) {
             return Rects{TRect<int>(8, 8, 16, 16), TRect<int>(200, 150, 16, 16)};
         }},
        {"a sprite moved onto its old place shows both as one",
         [](PresentStage& p) { p.sprite->SetLeft(12); }, true,
         [](PresentStage&) { return Rects{TRect<int>(8, 8, 20, 16)}; }},
        {"a new opacity shows the place", [](PresentStage& p) { p.other->SetAlpha(0.5f); }, true,
         [](PresentStage&) { return Rects{TRect<int>(120, 16, 24, 24)}; }},
        {"a hidden sprite shows what was under it", [](PresentStage& p) { p.sprite->SetVisible(false); },
         true, [](PresentStage&) { return Rects{TRect<int>(8, 8, 16, 16)}; }},
        {"a removed sprite too",
         [](PresentStage& p) {
             p.stage->DeleteLayer("s");
             p.stage->FlipPages();
         },
         true, [](PresentStage&) { return Rects{TRect<int>(8, 8, 16, 16)}; }},
        {"a strip moved under the screen's edges shows all of it",
         [](PresentStage& p) { p.wide->SetLeft(-30); }, true,
         [](PresentStage&) { return Rects{TRect<int>(0, 228, 320, 8)}; }},
        {"a still frame shows nothing",
         [](PresentStage&) { ASSERT_NE(RegisterTween(std::make_unique<IdleTween>()), 0); }, false, none},
        {"an uncovered window shows everything", [](PresentStage& p) { p.stage->RequestRedraw(); }, true,
         none},
        {"a new screen scaling shows everything", [](PresentStage& p) { p.stage->UpdateScreenScaling(); },
         true, none},
        // The window's buffer no longer fits: the frame goes to another buffer.
        {"a resized window shows everything",
         [](PresentStage& p) {
             p.window.SetClientSize(400, 300);
             p.sprite->SetLeft(200);
         },
         true, none},
    };
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.name);
        PresentStage p(true);
        const int before = p.window.presentCount;
        const int frames = p.window.drawBufferRequests;
        c.change(p);
        UpdateTweens(1);
        p.stage->Render();
        EXPECT_EQ(p.window.drawBufferRequests, frames + 1) << "the frame is drawn";
        if (!c.presents) {
            EXPECT_EQ(p.window.presentCount, before);
        } else {
            ASSERT_EQ(p.window.presentCount, before + 1);
            EXPECT_EQ(p.window.presentedRects, c.rects(p));
        }
        ClearTweenRegistries();
    }
}

// After frames that each presented only their changes, the window shows what a whole redraw of
// the same scene shows: drawn in the window's buffer or in the renderer's own, over a background
// or over nothing, where the frame is cleared first.
TEST(StagePresentTest, PartialFramesAddUpToTheWholePicture) {
    const std::function<void(PresentStage&)> steps[] = {
        [](PresentStage& p) { (void)p.text->AddTextNoRest("AB"); },
        [](PresentStage& p) { p.sprite->SetLeft(124); },
        [](PresentStage& p) { p.other->SetAlpha(0.25f); },
        [](PresentStage& p) { p.turned->SetRotate(75.0f); },
        [](PresentStage& p) { p.wide->SetLeft(-20); },
        [](PresentStage& p) { p.veil->SetLeft(-50); },
        [](PresentStage& p) { p.added->SetTop(4); },
        [](PresentStage& p) { p.sprite->SetVisible(false); },
        [](PresentStage& p) { (void)p.text->AddTextNoRest("CDE"); },
        [](PresentStage& p) {
            p.stage->DeleteLayer("t");
            p.stage->FlipPages();
        },
        [](PresentStage& p) { p.sprite->SetVisible(true); },
        [](PresentStage& p) {
            p.Put("w", p.Sprite(40, 88, 48, 40, 0x80FFFF00u, SURFACE_ARGB32));
            p.stage->FlipPages();
        },
        [](PresentStage& p) { p.text->ClearNow(); },
    };
    for (const bool lend : {true, false}) {
        for (const bool background : {true, false}) {
            SCOPED_TRACE(std::string(lend ? "in the window's buffer" : "in the renderer's") +
                         (background ? ", over a background" : ", over nothing"));
            // The same scene drawn whole every frame, beside it.
            PresentStage p(lend, background), whole(lend, background);
            for (const auto& step : steps) {
                const int before = p.window.presentCount;
                step(p);
                step(whole);
                p.stage->Render();
                whole.stage->RequestRedraw();
                whole.stage->Render();
                ASSERT_EQ(p.window.presentCount, before + 1) << "step " << (&step - steps);
                ASSERT_TRUE(whole.window.presentedRects.empty());
                EXPECT_TRUE(p.window.shown == whole.window.shown) << "after step " << (&step - steps);
            }
        }
    }
}

} // namespace
