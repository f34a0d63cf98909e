// The slider with a fake input: knob placement for values, dragging and track clicks with the
// values reported, empty ranges and immovable knobs, rejected property maps, the images it
// holds, its drawing, and the property map of the slider tag.

#include <gtest/gtest.h>

#include <any>
#include <climits>
#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LayerTestKit.h"
#include "display/UISlider.h"
#include "media/SurfaceManager.h"
#include "support/TestColours.h"

namespace {

constexpr uint32_t kTrack = 0xFF204060u;
constexpr uint32_t kKnob = 0xFFE0C0A0u;

struct Image {
    int width, height;
    uint32_t colour;
};

class UISliderTest : public ::testing::Test {
protected:
    CFakeInput input; // the current input, which sliders read
    CSoftwareScreen screen{16, 4};
    std::vector<int> reports;
    // Images by name: a horizontal track of 200 x 4 and knob of 20 x 4, their vertical twins,
    // and small ones for drawing.
    const std::map<std::string, Image> images{
        {"track", {200, 4, kTrack}},  {"knob", {20, 4, kKnob}},         {"vtrack", {4, 200, kTrack}},
        {"vknob", {4, 20, kKnob}},    {"small_track", {12, 2, kTrack}}, {"small_knob", {4, 2, kKnob}},
        {"knob200", {200, 4, kKnob}}, {"knob210", {210, 4, kKnob}},
    };
    std::shared_ptr<CSurfaceManager> manager = std::make_shared<CSurfaceManager>(
        screen.renderer,
        [this](const SurfacePtr& surface, const std::string& name) {
            const auto found = images.find(name);
            if (found == images.end()) return true;
            const Image& i = found->second;
            if (surface->Create(i.width, i.height, SURFACE_RGB32, 0)) return true;
            surface->Fill(static_cast<int>(i.colour));
            return false;
        },
        1 << 20);

    CUISlider::Properties Properties(bool vertical, int min, int max, int now) {
        CUISlider::Properties p;
        p[vertical ? "height" : "width"] = 200;
        p["x"] = vertical ? 0.0f : 10.0f;
        p["y"] = vertical ? 10.0f : 0.0f;
        p["background_path"] = std::string(vertical ? "vtrack" : "track");
        p["controller_path"] = std::string(vertical ? "vknob" : "knob");
        p["var_min"] = min;
        p["var_max"] = max;
        p["var_now"] = now;
        p["onslide"] = CUISlider::SlideCallback([this](int v) { reports.push_back(v); });
        return p;
    }
    std::shared_ptr<CUISlider> Make(const CUISlider::Properties& p) {
        auto slider = std::make_shared<CUISlider>(screen.renderer, manager);
        EXPECT_FALSE(slider->SetProperties(p));
        return slider;
    }
    // The knob's start along the slider's axis.
    static float Knob(const CUISlider& s) {
        return s.IsVertical() ? s.GetController()->GetTop() : s.GetController()->GetLeft();
    }
    // One input pass with the cursor at client pixel `along` on the slider's axis (2 across it).
    void Pass(CUISlider& s, int along, void (CFakeInput::*button)(), const CMatrix2D& parent = CMatrix2D()) {
        if (s.IsVertical())
            input.MoveTo(2, along);
        else
            input.MoveTo(along, 2);
        (input.*button)();
        s.ProcessInput(parent, 1.0f);
        s.ClearChangeFlags();
    }
};

TEST_F(UISliderTest, TheKnobStartsAtTheValuesPlaceOnTheTrack) {
    struct Case {
        int min, max, now;
        float knob; // start of the knob along the axis
    } cases[] = {
        {0, 100, 50, 100.0f}, {0, 100, 0, 10.0f},   {0, 100, 100, 190.0f},
        {10, 20, 15, 100.0f}, {100, 0, 25, 145.0f}, {-50, 50, -50, 10.0f},
    };
    for (bool vertical : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (vertical ? "vertical " : "horizontal ") << c.min << ".."
                                              << c.max << " at " << c.now);
            auto slider = Make(Properties(vertical, c.min, c.max, c.now));
            EXPECT_EQ(slider->IsVertical(), vertical);
            EXPECT_EQ(slider->GetTrackLength(), 180.0f);
            EXPECT_FLOAT_EQ(Knob(*slider), c.knob);
            // Across the axis the knob sits where the track does.
            const auto& knob = slider->GetController();
            EXPECT_EQ(vertical ? knob->GetLeft() : knob->GetTop(), 0.0f);
        }
    }
    EXPECT_TRUE(reports.empty()) << "placing the knob reports nothing";
}

TEST_F(UISliderTest, DraggingTheKnobReportsTheValuesAlongTheTrack) {
    // Track at 10..209, knob 20, values 10..20: the pointer stands for the knob's centre.
    struct Move {
        int along;           // client pixel along the axis
        float knob;          // the knob's start afterwards
        std::vector<int> at; // values reported
    } moves[] = {
        {47, 37.5f, {11}},   // pointer 47.5 less half the knob
        {110, 100.5f, {15}}, // the middle reports the middle value
        {110, 100.5f, {}},   // holding still reports nothing
        {199, 189.5f, {19}}, // just before the end
        {300, 190.0f, {20}}, // beyond the end: the knob stops at the track's right edge
        {400, 190.0f, {20}}, // also reported when the knob is already at the end
        {0, 10.0f, {10}},    // beyond the start
    };
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        auto slider = Make(Properties(vertical, 10, 20, 10));
        Pass(*slider, 20, &CFakeInput::Press); // on the knob's centre
        EXPECT_TRUE(slider->IsDragging());
        EXPECT_EQ(Knob(*slider), 10.0f) << "the knob moves from the next frame on";
        for (const Move& m : moves) {
            reports.clear();
            Pass(*slider, m.along, &CFakeInput::Hold);
            EXPECT_FLOAT_EQ(Knob(*slider), m.knob) << "to " << m.along;
            EXPECT_EQ(reports, m.at) << "to " << m.along;
        }
        reports.clear();
        Pass(*slider, 100, &CFakeInput::Release);
        EXPECT_FALSE(slider->IsDragging());
        Pass(*slider, 150, &CFakeInput::Hold); // held again without a new press
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(Knob(*slider), 10.0f);
    }
}

TEST_F(UISliderTest, APressOnTheTrackMovesTheKnobThereAndOneOffItStartsNothing) {
    auto slider = Make(Properties(false, 10, 20, 10));
    Pass(*slider, 150, &CFakeInput::Press);
    Pass(*slider, 150, &CFakeInput::Hold);
    EXPECT_FLOAT_EQ(Knob(*slider), 140.5f);
    EXPECT_EQ(reports, std::vector<int>{17});
    Pass(*slider, 150, &CFakeInput::Release);

    // Left of the track, then held over it: nothing.
    reports.clear();
    Pass(*slider, 5, &CFakeInput::Press);
    EXPECT_FALSE(slider->IsDragging());
    Pass(*slider, 100, &CFakeInput::Hold);
    Pass(*slider, 120, &CFakeInput::Hold);
    EXPECT_TRUE(reports.empty());
    EXPECT_FLOAT_EQ(Knob(*slider), 140.5f);
    // Below the track (4 rows high) nothing either.
    input.MoveTo(100, 4);
    input.Press();
    slider->ProcessInput(CMatrix2D(), 1.0f);
    EXPECT_FALSE(slider->IsDragging());
}

TEST_F(UISliderTest, ThePointerIsMappedThroughTheSlidersMatrix) {
    // The game screen shown at twice its size: client pixels are half game pixels.
    const CMatrix2D scaled(2, 0, 0, 0, 2, 0);
    auto slider = Make(Properties(false, 10, 20, 10));
    Pass(*slider, 41, &CFakeInput::Press, scaled); // (41.5 / 2) - 10 = 10.75: on the track
    ASSERT_TRUE(slider->IsDragging());
    Pass(*slider, 221, &CFakeInput::Hold, scaled); // (221.5 / 2) - 10 = 100.75
    EXPECT_FLOAT_EQ(Knob(*slider), 100.75f);
    EXPECT_EQ(reports, std::vector<int>{15});
}

// The cases the value mapping would divide by zero in, and ranges beyond 32 bits.
TEST_F(UISliderTest, EmptyRangesAndImmovableKnobsGiveTheRangesEnds) {
    struct Case {
        const char* what;
        std::string knob;
        int min, max, now;
        float placed;           // the knob's start after SetProperties
        std::vector<int> drags; // values reported moving to 110, 400, 0
        float endKnob;          // the knob's start at the far end
    } cases[] = {
        {"empty range", "knob", 5, 5, 5, 10.0f, {5, 5, 5}, 190.0f},
        {"empty range, value outside", "knob", 5, 5, 9, 10.0f, {5, 5, 5}, 190.0f},
        {"knob as large as the track", "knob200", 0, 100, 60, 10.0f, {100, 100, 0}, 10.0f},
        {"both", "knob200", 7, 7, 7, 10.0f, {7, 7, 7}, 10.0f},
        // The knob sticks out 10 pixels; it is placed before the track for the maximum.
        {"knob larger than the track", "knob210", 0, 100, 100, 0.0f, {0, 100, 0}, 0.0f},
        // 110 puts a knob of 20 at 90.5 of 180 pixels: (2^32 - 1) x 90.5 / 180 past the start.
        {"full int range", "knob", INT_MIN, INT_MAX, INT_MIN, 10.0f, {11930464, INT_MAX, INT_MIN}, 190.0f},
        {"full int range, reversed",
         "knob",
         INT_MAX,
         INT_MIN,
         INT_MAX,
         10.0f,
         {-11930465, INT_MIN, INT_MAX},
         190.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = Properties(false, c.min, c.max, c.now);
        p["controller_path"] = c.knob;
        auto slider = Make(p);
        EXPECT_FLOAT_EQ(Knob(*slider), c.placed);
        reports.clear();
        // Pressed on the knob's centre at the start, then moved to 110, far beyond, and back before.
        const int centre = 10 + static_cast<int>(slider->GetController()->GetWidth() / 2);
        Pass(*slider, centre, &CFakeInput::Press);
        ASSERT_TRUE(slider->IsDragging());
        Pass(*slider, 110, &CFakeInput::Hold);
        Pass(*slider, 400, &CFakeInput::Hold);
        EXPECT_FLOAT_EQ(Knob(*slider), c.endKnob);
        Pass(*slider, 0, &CFakeInput::Hold);
        EXPECT_EQ(reports, c.drags);
        EXPECT_TRUE(std::isfinite(Knob(*slider)));
        Pass(*slider, 0, &CFakeInput::Release);
    }
}

TEST_F(UISliderTest, RejectedPropertiesLeaveTheSliderAsItWas) {
    const auto good = Properties(false, 0, 100, 50);
    struct Case {
        const char* what;
        const char* key;
        std::any value; // empty: the key is removed
    } cases[] = {
        {"no orientation", "width", {}},
        {"no x", "x", {}},
        {"no y", "y", {}},
        {"no track", "background_path", {}},
        {"no knob", "controller_path", {}},
        {"no minimum", "var_min", {}},
        {"no maximum", "var_max", {}},
        {"no value", "var_now", {}},
        {"no callback", "onslide", {}},
        {"x as double", "x", 10.0},
        {"minimum as text", "var_min", std::string("0")},
        {"path as char pointer", "background_path", "track"},
        {"callback of another type", "onslide", std::function<void(long)>()},
        {"x not a number", "x", std::numeric_limits<float>::quiet_NaN()},
        {"y infinite", "y", std::numeric_limits<float>::infinity()},
        {"missing track image", "background_path", std::string("none")},
        {"missing knob image", "controller_path", std::string("none")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = good;
        if (c.value.has_value())
            p[c.key] = c.value;
        else
            p.erase(c.key);
        auto fresh = std::make_shared<CUISlider>(screen.renderer, manager);
        EXPECT_TRUE(fresh->SetProperties(p));
        EXPECT_FALSE(fresh->GetBackground()->GetSurface());
        EXPECT_TRUE(manager->GetLoadedMap().empty()) << "an image taken before the failure is handed back";

        auto built = Make(good);
        EXPECT_TRUE(built->SetProperties(p));
        EXPECT_EQ(built->GetController()->GetLeft(), 100.0f);
        EXPECT_EQ(built->GetBackground()->GetSurface(), manager->GetLoadedMap().at("track"));
        EXPECT_EQ(manager->GetLoadedMap().size(), 2u);
    }
    // "height" alone makes a vertical slider; the value of either key is not read.
    auto p = Properties(false, 0, 100, 50);
    p.erase("width");
    p["height"] = std::string("any");
    p["background_path"] = std::string("vtrack");
    p["controller_path"] = std::string("vknob");
    EXPECT_TRUE(Make(p)->IsVertical());
}

TEST_F(UISliderTest, ImagesAreHandedBackWhenTheLastSliderShowingThemGoes) {
    auto slider = Make(Properties(false, 0, 100, 50));
    EXPECT_EQ(manager->GetLoadedMap().size(), 2u);
    auto copy = std::dynamic_pointer_cast<CUISlider>(slider->Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetController(), slider->GetController()) << "the layers are shared";
    EXPECT_EQ(copy->GetController()->GetLeft(), 100.0f);
    auto blank = std::dynamic_pointer_cast<CUISlider>(slider->Clone(false));
    ASSERT_TRUE(blank);
    EXPECT_NE(blank->GetController(), slider->GetController());
    slider.reset();
    EXPECT_EQ(manager->GetLoadedMap().size(), 2u);
    // New images replace the old ones, which go back.
    ASSERT_FALSE(copy->SetProperties(Properties(true, 0, 100, 50)));
    const auto loaded = manager->GetLoadedMap();
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(loaded.count("vtrack") && loaded.count("vknob"));
    copy.reset();
    EXPECT_TRUE(manager->GetLoadedMap().empty());
    EXPECT_EQ(manager->GetCacheMap().size(), 4u);
}

TEST_F(UISliderTest, TheTrackAndKnobAreDrawnAndAMovedKnobAsksForARedraw) {
    // A 12 x 2 track at (2, 1), a 4 x 2 knob, values 0..8 at 4: the knob starts at 6.
    auto p = Properties(false, 0, 8, 4);
    p["x"] = 2.0f;
    p["y"] = 1.0f;
    p["background_path"] = std::string("small_track");
    p["controller_path"] = std::string("small_knob");
    auto slider = Make(p);
    auto expectRow = [&](const char* row) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 16; ++x) {
                const char want = y == 1 || y == 2 ? row[x] : '.';
                const uint32_t colour = want == 'T' ? kTrack : want == 'K' ? kKnob : kBackground;
                EXPECT_EQ(screen.At(x, y), colour) << x << "," << y;
            }
        }
    };
    EXPECT_NE(slider->GetChangeFlags(), 0u);
    screen.Draw(*slider);
    expectRow("..TTTTKKKKTTTT..");
    EXPECT_EQ(slider->GetChangeFlags(), 0u);

    input.MoveTo(8, 1); // the knob's centre
    input.Press();
    slider->ProcessInput(CMatrix2D(), 1.0f);
    slider->ClearChangeFlags();
    input.MoveTo(40, 1);
    input.Hold();
    slider->ProcessInput(CMatrix2D(), 1.0f);
    slider->ClearChangeFlags();
    EXPECT_EQ(reports, std::vector<int>{8});
    EXPECT_NE(slider->GetChangeFlags(), 0u) << "the stage's power saving must see the knob move";
    screen.Draw(*slider);
    expectRow("..TTTTTTTTKKKK..");
    EXPECT_EQ(slider->GetChangeFlags(), 0u);
}

TEST_F(UISliderTest, TheTagsPropertyMapReadsNumbersAsTheCLibraryDoes) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"", 0.0f},       {"12.5", 12.5f},     {" \t-3e1", -30.0f},   {"+7", 7.0f},    {".5", 0.5f},
        {"5.", 5.0f},     {"2.5px", 2.5f},     {"abc", 0.0f},         {"0x10", 16.0f}, {"+-1", 0.0f},
        {"1e-400", 0.0f}, {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1,5", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = MakeSliderProperties({{"x", c.text}}, 0, nullptr);
        EXPECT_EQ(std::any_cast<float>(p.at("x")), c.value);
    }
    EXPECT_TRUE(std::isnan(std::any_cast<float>(MakeSliderProperties({{"y", "nan"}}, 0, nullptr).at("y"))));

    int written = 0;
    const auto p = MakeSliderProperties({{"x", "10"},
                                         {"y", "0"},
                                         {"width", "200"},
                                         {"background_path", "track"},
                                         {"controller_path", "knob"},
                                         {"var_min", " -5abc"},
                                         {"var_max", "+20"}},
                                        12, [&](int v) { written = v; });
    EXPECT_EQ(std::any_cast<int>(p.at("width")), 200);
    EXPECT_EQ(p.count("height"), 0u);
    EXPECT_EQ(std::any_cast<int>(p.at("var_min")), -5);
    EXPECT_EQ(std::any_cast<int>(p.at("var_max")), 20);
    EXPECT_EQ(std::any_cast<int>(p.at("var_now")), 12);
    auto slider = std::make_shared<CUISlider>(screen.renderer, manager);
    ASSERT_FALSE(slider->SetProperties(p));
    EXPECT_FLOAT_EQ(slider->GetController()->GetLeft(), 10.0f + 17.0f * 180.0f / 25.0f);
    Pass(*slider, 150, &CFakeInput::Press);
    Pass(*slider, 300, &CFakeInput::Hold);
    EXPECT_EQ(written, 20) << "the callback of the map is the slider's";

    // A position the text reads as infinite is refused.
    auto far = p;
    far["x"] = std::any_cast<float>(MakeSliderProperties({{"x", "1e999"}}, 0, nullptr).at("x"));
    EXPECT_TRUE(std::make_shared<CUISlider>(screen.renderer, manager)->SetProperties(far));
}

TEST_F(UISliderTest, NumbersDoNotDependOnTheLocale) {
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const auto p = MakeSliderProperties({{"x", "12.5"}, {"y", "1,5"}}, 0, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(std::any_cast<float>(p.at("x")), 12.5f);
    EXPECT_EQ(std::any_cast<float>(p.at("y")), 1.0f);
}

} // namespace
