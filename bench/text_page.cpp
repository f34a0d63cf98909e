// A page of 400 Japanese characters (hiragana, katakana, kanji and punctuation, some words with
// ruby) typeset into a 1280 x 720 text area of the installed Gothic face and drawn by the
// software renderer: with a cold glyph atlas (every glyph rasterised and packed again) and a
// warm one (typesetting and drawing only). The warm page is set against copying the same glyph
// pixels out of the atlas alone, with the blitter the glyph layers use on the screen buffer.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchCheck.h"
#include "BenchRatio.h"
#include "core/TextEncoding.h"
#include "platform/fontconfig/FontconfigCatalog.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/BlitClipping.h"
#include "render/software/Blitters.h"
#include "render/software/GdiRenderer.h"
#include "shell/SystemServices.h"
#include "text/FontRenderer.h"
#include "text/SystemFont.h"
#include "text/TextLayer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kCharacters = 400; // body characters of the page; ruby comes on top

// The passage: plain runs (no ruby) and words with their ruby. It runs a little past 400
// characters; the page takes the first 400.
struct Piece {
    const char* body;
    const char* ruby;
};
const Piece kPassage[] = {
    {"　夏の終わりの夕暮れ、僕は古い", ""},
    {"図書館", "としょかん"},
    {"の階段を上っていた。窓から差し込む光が、埃の舞う空気を金色に染めている。"
     "「こんな時間に誰かいるのかな？」と小さく呟いてみたが、返事はない。棚の間を歩くと、",
     ""},
    {"紙魚", "しみ"},
    {"に食われた本の匂いが鼻をくすぐった。\n　奥の閲覧室には、一冊だけ机の上に開かれたままの", ""},
    {"古文書", "こもんじょ"},
    {"があった。頁をめくるたびに、墨の文字がかすかに揺れて見える。まるで誰かが今も書き続けて"
     "いるようだった。\n「……君も、この本を探しに来たの？」\n　振り向くと、",
     ""},
    {"硝子", "ガラス"},
    {"のような瞳をした少女が立っていた。白いワンピースの裾が、風もないのに静かに揺れている。"
     "僕は言葉を失い、ただ彼女の顔を見つめることしかできなかった。\n"
     "「驚かせてごめんなさい。私はずっとここで、",
     ""},
    {"約束", "やくそく"},
    {"の人を待っているの」\n　彼女はそう言って微笑んだ。その笑顔はどこか寂しげで、遠い昔に見た", ""},
    {"陽炎", "かげろう"},
    {"を思い出させた。外では", ""},
    {"蜩", "ひぐらし"},
    {"が鳴き始め、空は茜色から群青へとゆっくり移り変わっていく。僕たちの物語は、こうして静かに"
     "幕を開けたのだった。明日もまたここへ来よう、と心に決めて、僕は重い扉をそっと閉めた。",
     ""},
};

// One unit to feed the layer, in Shift_JIS: a plain run (AddText) or a word with ruby (AddWord).
struct Unit {
    std::string body;
    std::string ruby;
};

size_t CountCharacters(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\n';
    return n;
}

// The first `count` characters of a UTF-8 text (line feeds ride along free).
std::string TakeCharacters(std::string_view utf8, size_t count) {
    size_t taken = 0;
    size_t i = 0;
    for (; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80 && c != '\n') {
            if (taken == count) break;
            ++taken;
        }
    }
    return std::string(utf8.substr(0, i));
}

// The passage cut to kCharacters body characters, converted; empty when a character does not
// survive the conversion to Shift_JIS.
std::vector<Unit> PageUnits() {
    std::vector<Unit> units;
    size_t total = 0;
    for (const Piece& piece : kPassage) {
        const std::string_view ruby = piece.ruby;
        std::string body = piece.body;
        const size_t n = CountCharacters(body);
        if (total + n > size_t(kCharacters)) {
            if (!ruby.empty()) break; // a word with ruby is never cut
            body = TakeCharacters(body, kCharacters - total);
        }
        total += CountCharacters(body);
        Unit unit{Utf8ToSjis(body), Utf8ToSjis(ruby)};
        if (SjisToUtf8(unit.body) != body || SjisToUtf8(unit.ruby) != ruby) return {};
        units.push_back(std::move(unit));
        if (total == size_t(kCharacters)) break;
    }
    if (total != size_t(kCharacters)) return {};
    return units;
}

// A text layer over a software screen, drawing with the installed faces as the engine does:
// the default face resolves through the font catalog to the Gothic face.
struct TextScene {
    CMemoryRenderWindow window{kWidth, kHeight};
    std::shared_ptr<CGdiRenderer> graphics = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<CTextLayer> layer;
    std::vector<Unit> units = PageUnits();

    TextScene() {
        RequireStep(graphics->Initialize(&window), "graphics->Initialize(&window)");
        auto catalog = std::make_shared<CFontconfigCatalog>();
        SystemServices services = GetSystemServices();
        services.fonts = catalog;
        SetSystemServices(services);
        fontRenderer = std::make_shared<CFontRenderer>(
            std::vector<FontPtr>{std::make_shared<CSystemFont>(catalog)}, graphics);
        layer = std::make_shared<CTextLayer>(fontRenderer, graphics);
        layer->SetCharset(SHIFT_JIS);
        CTextLayer::CProperty& style = layer->GetStyle();
        style.width = float(kWidth);
        style.height = float(kHeight);
        style.size = 28;
        style.rubysize = 12;
    }

    // Empties the page and typesets the passage. Null, or what went wrong.
    const char* Typeset() {
        if (units.empty()) return "the passage is not 400 characters of Shift_JIS";
        layer->ClearNow();
        for (const Unit& unit : units) {
            const int32_t result =
                unit.ruby.empty() ? layer->AddTextNoRest(unit.body) : layer->AddWord(unit.body, unit.ruby);
            if (result < 0) return "the passage does not fit the text area";
        }
        layer->UpdateLayout();
        return nullptr;
    }
    void Draw() {
        layer->Render(CMatrix2D(), 1.0f);
        layer->ClearChangeFlags();
    }
    int BodyCharacters() const {
        int n = 0;
        for (const auto& line : layer->GetLines())
            for (const auto& block : line->blocks)
                n += int(block->baseChars.size());
        return n;
    }
};

TextScene& Scene() {
    static TextScene scene;
    return scene;
}

void SetCounter(benchmark::State& state) {
    state.counters["chars/s"] =
        benchmark::Counter(double(kCharacters), benchmark::Counter::kIsIterationInvariantRate);
}

// Typesets the page once and checks that it holds the 400 characters.
bool Prepare(benchmark::State& state, TextScene& scene) {
    if (const char* error = scene.Typeset()) {
        state.SkipWithError(error);
        return false;
    }
    if (scene.BodyCharacters() != kCharacters) {
        state.SkipWithError("the page does not hold 400 body characters");
        return false;
    }
    scene.Draw();
    return true;
}

void BM_TextPageCold(benchmark::State& state) {
    TextScene& scene = Scene();
    if (!Prepare(state, scene)) return;
    for (auto _ : state) {
        state.PauseTiming();
        scene.layer->ClearNow(); // the old page lets its atlas pages go with the tables
        ResetGlyphTables();
        state.ResumeTiming();
        if (const char* error = scene.Typeset()) {
            state.SkipWithError(error);
            break;
        }
        scene.Draw();
        benchmark::ClobberMemory();
    }
    SetCounter(state);
}

void BM_TextPageWarm(benchmark::State& state) {
    TextScene& scene = Scene();
    if (!Prepare(state, scene)) return; // fills the atlas
    for (auto _ : state) {
        if (const char* error = scene.Typeset()) {
            state.SkipWithError(error);
            break;
        }
        scene.Draw();
        benchmark::ClobberMemory();
    }
    SetCounter(state);
}

// Every glyph the page draws (body and ruby), as its atlas region and where it lands on the
// screen, copied with the formula the glyph layers composite with onto the opaque screen.
void BM_GlyphCopy(benchmark::State& state) {
    TextScene& scene = Scene();
    if (!Prepare(state, scene)) return;
    struct Copy {
        SurfacePtr page;
        BlitRect rect;
    };
    std::vector<Copy> copies;
    const TRect<int> screen(0, 0, kWidth, kHeight);
    for (const auto& line : scene.layer->GetLines()) {
        for (const auto& block : line->blocks) {
            auto add = [&](const CTextLayer::CharPtr& c) {
                if (c->glyphLayer == nullptr) return;
                const SurfacePtr page = c->glyphLayer->GetSurface();
                const TRect<float>& clip = c->glyphLayer->GetClip();
                const float x = line->GetLeft() + block->GetLeft() + c->GetLeft();
                const float y = line->GetTop() + block->GetTop() + c->GetTop();
                // The whole page placed so that the region lands at (x, y), cut to the region.
                const TRect<int> placed(int(x - clip.GetLeft()), int(y - clip.GetTop()), page->GetWidth(),
                                        page->GetHeight());
                const TRect<int> region(int(clip.GetLeft()), int(clip.GetTop()), int(clip.GetWidth()),
                                        int(clip.GetHeight()));
                const BlitRect rect = ClipBlitRects(placed, screen, &region);
                if (rect.notEmpty) copies.push_back({page, rect});
            };
            for (const auto& c : block->rubyChars)
                add(c);
            for (const auto& c : block->baseChars)
                add(c);
        }
    }
    if (copies.size() < size_t(kCharacters)) {
        state.SkipWithError("fewer glyphs on the page than characters");
        return;
    }
    ISurface& target = *scene.graphics;
    for (auto _ : state) {
        for (const Copy& copy : copies)
            BlitAlphaOntoOpaque(target, *copy.page, copy.rect);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = double(copies.size());
    SetCounter(state);
}

BENCHMARK(BM_TextPageCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextPageWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"400-character page, warm atlas / glyph copy", "BM_TextPageWarm", "BM_GlyphCopy"},
         {"400-character page, cold / warm atlas", "BM_TextPageCold", "BM_TextPageWarm"}});
}
