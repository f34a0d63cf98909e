// Pixel edits of a layer's picture: the colour operations, drawing another image onto it, and
// detaching a picture that other layers share through the surface manager.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LayerTestKit.h"
#include "media/SurfaceManager.h"

namespace {

class LayerPixelsTest : public ::testing::Test {
protected:
    // The manager loads each name through the fixture's Decode, so every load it performs raises
    // decodes.
    LayerPixelsTest()
        : manager(
              screen.renderer,
              [this](const SurfacePtr& s, const std::string& name) { return Decode(s, name); }, 1 << 20) {}

    // "wide": 20 x 2 coded, opaque; "alpha": 2 x 1 of alpha 128; "blank": decoded without
    // pixels; anything else is missing.
    bool Decode(const SurfacePtr& s, const std::string& name) {
        // Counting calls lets a test tell a fresh decode from a cached picture, as the
        // shared-picture test does at its end.
        ++decodes;
        // "pic" is a 2 x 2 picture with the same coded pattern as "wide".
        if (name == "wide" || name == "pic") {
            // The decoder expects Create to return false here.
            EXPECT_FALSE(s->Create(name == "wide" ? 20 : 2, 2, SURFACE_RGB32, 0));
            for (int y = 0; y < s->GetHeight(); ++y)
                for (int x = 0; x < s->GetWidth(); ++x)
                    SetPixel(*s, x, y, Coded(x, y));
            return false;
        }
        if (name == "alpha") {
            EXPECT_FALSE(s->Create(2, 1, SURFACE_ARGB32, 0));
            SetPixel(*s, 0, 0, 0x80FF0000u);
            SetPixel(*s, 1, 0, 0x80FF0000u);
            return false;
        }
        // "blank" returns false like a decoded picture, but it never creates pixels. Every other
        // name returns true, and blend reports such a name as not found.
        return name != "blank";
    }

    // Passes the fixture's manager, so "file" attributes resolve through Decode.
    std::string Run(const SurfacePtr& s, PixelAttributes attributes) {
        return PixelOperation(s, attributes, &manager);
    }

    // screen is declared before manager because the manager's initializer reads screen.renderer,
    // and members are built in declaration order.
    CSoftwareScreen screen;
    CSurfaceManager manager;
    int decodes = 0;
};

// Six colour digits are opaque, so add 0x202020 to 0x800010F0 saturates each channel: 0x10 + 0x20
// = 0x30, 0xF0 + 0x20 clamps to 0xFF, and the alpha 0x80 + 0xFF clamps to 0xFF. Eight digits
// "00202020" add 0 to the alpha, which stays 0x80. Multiply by 0x80 halves each colour channel, so
// 0x64 becomes 0x32, and it keeps the alpha. A missing colour counts as 0.
TEST_F(LayerPixelsTest, ColourOperations) {
    struct Case {
        PixelAttributes attributes;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {{{"mode", "add"}, {"color", "202020"}}, 0x800010F0u, 0xFF2030FFu},
        {{{"mode", "add"}, {"color", "0x202020"}}, 0x800010F0u, 0xFF2030FFu},
        {{{"mode", "add"}, {"color", "00202020"}}, 0x800010F0u, 0x802030FFu},
        {{{"mode", "add"}, {"color", "0x00202020"}}, 0x800010F0u, 0x802030FFu},
        {{{"mode", "add"}}, 0x800010F0u, 0x800010F0u},
        {{{"mode", "multiply"}, {"color", "FFFFFF"}}, 0xFFFFFFFFu, 0xFFFEFEFEu},
        {{{"mode", "multiply"}, {"color", "808080"}}, 0x203264C8u, 0x20193264u},
        {{{"mode", "multiply"}}, 0x80FFFFFFu, 0x80000000u},
        {{{"mode", "gray"}}, 0xFFFF0000u, 0xFF4C4C4Cu},
        {{{"mode", "sepia"}}, 0xFFFFFFFFu, 0xFFEFC790u},
        {{{"mode", "negative"}}, 0x80102030u, 0x80EFDFCFu},
        {{{"mode", "Gray"}}, 0xFFFF0000u, 0xFFFF0000u},
        {{{"color", "202020"}}, 0xFFFF0000u, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        // The trace shows the first attribute's value, which tells most cases apart.
        SCOPED_TRACE(::testing::Message() << c.attributes.begin()->second);
        auto s = Uniform(3, 2, SURFACE_ARGB32, c.before);
        EXPECT_EQ(Run(s, c.attributes), "");
        EXPECT_EQ(PixelAt(*s, 0, 0), c.after);
        // Checks the opposite corner too, so the whole picture must have been processed.
        EXPECT_EQ(PixelAt(*s, 2, 1), c.after);
    }
    // An 8-bit picture is left alone.
    auto gray = Uniform(2, 2, SURFACE_A8, 7);
    EXPECT_EQ(Run(gray, {{"mode", "negative"}}), "");
    EXPECT_EQ(PixelAt(*gray, 1, 1), 7u);
}

TEST_F(LayerPixelsTest, ColourTextIsReadAsBaseSixteen) {
    // Opacity depends on the text length. Six characters after any 0x prefix add alpha 0xFF even
    // when parsing stops early, as "12g456" shows. Seven or eight characters add nothing.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0u},
        {"ff", 0xFFu},
        {"0X1a", 0x1Au},
        {"123456", 0xFF123456u},   // six digits: opaque
        {"0x123456", 0xFF123456u}, // prefix and six digits: opaque
        {"12345678", 0x12345678u}, // eight digits keep their alpha
        {"0x12345678", 0x12345678u},
        {"1234567", 0x01234567u},
        {"12g456", 0xFF000012u}, // stops at the first other character; still six characters
        {"  7f", 0x7Fu},
        {"-1", 0xFFFFFFFFu},
        {"123456789abc", 0xFFFFFFFFu}, // too large
        {"zz", 0u},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParsePixelColor(text), value) << '"' << text << '"';
}

TEST_F(LayerPixelsTest, BlendDrawsTheOverlappingPartOfAnImage) {
    auto target = Uniform(8, 2, SURFACE_RGB32, 0xFF000000u);
    // Offset (-10, 1): target row 1 shows source row 0 from column 10 onward, and target row 0 is
    // untouched.
    EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", "wide"}, {"left", "-10"}, {"top", "1"}}), "");
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(*target, x, 0), 0xFF000000u);
        EXPECT_EQ(PixelAt(*target, x, 1), Coded(x + 10, 0));
    }
    // After the blend the manager holds no loaded picture, so the borrowed image was released.
    EXPECT_TRUE(manager.GetLoadedMap().empty()) << "the manager's reference was given back";
}

TEST_F(LayerPixelsTest, BlendPicksTheCopyByFormats) {
    struct Case {
        int targetFormat;
        const char* file;
        uint32_t expected;
    } cases[] = {
        {SURFACE_RGB32, "pic", Coded(0, 0)},
        {SURFACE_RGB32, "alpha", 0x207F0008u},  // source-over, target alpha kept
        {SURFACE_ARGB32, "pic", Coded(0, 0)},   // opaque copy
        {SURFACE_ARGB32, "alpha", 0x8FE20001u}, // source-over with alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.targetFormat << " " << c.file);
        // With source 0x80FF0000 over 0x20000010, red becomes 0 + (0x80 * 0xFF) >> 8 = 0x7F and
        // blue becomes 0x10 + (0x80 * -0x10) >> 8 = 0x08, while an RGB32 target keeps its alpha
        // 0x20.
        auto target = Uniform(2, 2, c.targetFormat, 0x20000010u);
        EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", c.file}}), "");
        EXPECT_EQ(PixelAt(*target, 0, 0), c.expected);
    }
}

TEST_F(LayerPixelsTest, BlendReportsImagesItCannotUse) {
    auto target = Uniform(2, 2, SURFACE_RGB32, 0);
    // An unknown name and the no-pixel "blank" give different messages, and without a manager even
    // "pic" is reported as not found.
    EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", "nothing"}}),
              "指定されたファイルは見つからないか、非対応形式です。");
    EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", "blank"}}),
              "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。");
    EXPECT_EQ(PixelOperation(target, {{"mode", "blend"}, {"file", "pic"}}, nullptr),
              "指定されたファイルは見つからないか、非対応形式です。");
}

TEST_F(LayerPixelsTest, EditingASharedPictureLeavesTheOtherLayersAlone) {
    // Both layers get the same surface pointer from the manager.
    auto a = screen.MakeLayer(manager.GetSurface("pic"));
    auto b = screen.MakeLayer(manager.GetSurface("pic"));
    ASSERT_EQ(a->GetSurface(), b->GetSurface());
    // Because the picture is shared, the edit gives layer a a private copy and leaves b's picture
    // in the manager.
    EXPECT_EQ(EditLayerPixels(*a, {{"mode", "negative"}}, &manager, screen.renderer.get()), "");
    EXPECT_NE(a->GetSurface(), b->GetSurface()) << "the edited layer got its own copy";
    // Negative flips the colour bits and keeps the alpha, which is the same as XOR with 0xFFFFFF.
    EXPECT_EQ(PixelAt(*a->GetSurface(), 1, 1), Coded(1, 1) ^ 0xFFFFFFu);
    EXPECT_EQ(PixelAt(*b->GetSurface(), 1, 1), Coded(1, 1));
    EXPECT_EQ(manager.GetSurfaceName(b->GetSurface()), "pic");

    // The last user edits the picture itself, which leaves the manager: the next user loads it afresh.
    const SurfacePtr original = b->GetSurface();
    // b is now the only user, so the edit changes the picture in place. The manager then forgets
    // it, so the next GetSurface("pic") decodes again, one more call.
    EXPECT_EQ(EditLayerPixels(*b, {{"mode", "negative"}}, &manager, screen.renderer.get()), "");
    EXPECT_EQ(b->GetSurface(), original);
    EXPECT_EQ(PixelAt(*original, 1, 1), Coded(1, 1) ^ 0xFFFFFFu);
    EXPECT_FALSE(manager.GetSurfaceName(original));
    EXPECT_TRUE(manager.GetCacheMap().empty());
    const int before = decodes;
    EXPECT_EQ(PixelAt(*manager.GetSurface("pic"), 1, 1), Coded(1, 1));
    EXPECT_EQ(decodes, before + 1);
}

TEST_F(LayerPixelsTest, EditReportsLayersWithoutEditablePixels) {
    // A layer built with no surface at all gets one message.
    CLayer none(screen.renderer);
    EXPECT_EQ(EditLayerPixels(none, {{"mode", "gray"}}, &manager, screen.renderer.get()),
              "このレイヤーにはサーフェイスがありません。");
    auto empty = screen.MakeLayer(std::make_shared<CSurface>());
    // A layer whose surface exists but holds no pixels gets a different message.
    EXPECT_EQ(EditLayerPixels(*empty, {{"mode", "gray"}}, &manager, screen.renderer.get()),
              "このレイヤーはピクセル操作できません。");
    // A picture no manager lent is edited in place.
    auto own = screen.MakeLayer(Uniform(1, 1, SURFACE_ARGB32, 0xFFFF0000u));
    // A picture that no manager lent needs neither a manager nor a renderer. Gray turns 0xFF0000
    // into 0x4C4C4C.
    EXPECT_EQ(EditLayerPixels(*own, {{"mode", "gray"}}, nullptr, nullptr), "");
    EXPECT_EQ(PixelAt(*own->GetSurface(), 0, 0), 0xFF4C4C4Cu);
}

} // namespace
