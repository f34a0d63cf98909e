// Pixel edits of a layer's picture: the colour operations, drawing another image onto it,
// detaching a picture that other layers share through the surface manager, and the edit of a
// layer node, whose animation has every frame edited.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/AnimationLayer.h"
#include "display/LayerTreeTestKit.h"
#include "display/OrvanteLayer.h"
#include "media/SurfaceManager.h"
#include "tags/LayerPixels.h"

namespace {

// Fixture for both test classes in this file: a software screen, a surface manager that decodes
// through Decode, and a count of decodes so a test can tell a fresh load from a cached one.
class PixelTagsTest : public ::testing::Test {
protected:
    // The manager gets a lambda that forwards every decode to Decode, so decodes counts each load
    // the manager makes.
    PixelTagsTest()
        : manager(
              screen.renderer,
              [this](const SurfacePtr& s, const std::string& name) { return Decode(s, name); }, 1 << 20) {}

    // "wide": 20 x 2 coded, opaque; "alpha": 2 x 1 of alpha 128; "blank": decoded without
    // pixels; anything else is missing.
    bool Decode(const SurfacePtr& s, const std::string& name) {
        // Counted before the name is looked at, so failed loads are counted too.
        ++decodes;
        // "pic" is the 2 x 2 form of "wide", filled with the same Coded pattern.
        if (name == "wide" || name == "pic") {
            EXPECT_FALSE(s->Create(name == "wide" ? 20 : 2, 2, SURFACE_RGB32, 0));
            for (int y = 0; y < s->GetHeight(); ++y)
                for (int x = 0; x < s->GetWidth(); ++x)
                    SetPixel(*s, x, y, Coded(x, y));
            // False means decoded. The EXPECT_FALSE on Create holds Create to the same convention.
            return false;
        }
        if (name == "alpha") {
            EXPECT_FALSE(s->Create(2, 1, SURFACE_ARGB32, 0));
            // Red at alpha 0x80, for the blend cases that need source-over.
            SetPixel(*s, 0, 0, 0x80FF0000u);
            SetPixel(*s, 1, 0, 0x80FF0000u);
            return false;
        }
        // True reports the name as missing. "blank" returns false without calling Create, which
        // leaves a surface that has no pixel memory.
        return name != "blank";
    }

    std::string Run(const SurfacePtr& s, PixelAttributes attributes) {
        // Lends the fixture's manager, so "blend" can load images by file name.
        return PixelOperation(s, attributes, &manager);
    }

    CSoftwareScreen screen;
    CSurfaceManager manager;
    int decodes = 0;
};

TEST_F(PixelTagsTest, ColourOperations) {
    // Multiply scales each colour byte by the colour's byte over 256 and keeps alpha: 0xC8 * 0x80
    // / 256 = 0x64, and 0xFF * 0xFF / 256 = 0xFE, which is why white on white darkens. Negative
    // inverts only the colour bytes. A missing colour reads as 0. A mode spelled "Gray", or no
    // mode at all, leaves the pixels as they were and reports no error.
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
    // Each case fills a 3 x 2 picture and checks two opposite corners, so the whole area must be
    // edited. For add, "202020" has six digits and is read as 0xFF202020. Bytes add with
    // saturation: alpha 0x80 + 0xFF stops at 0xFF, green 0x10 + 0x20 = 0x30, and blue 0xF0 + 0x20
    // stops at 0xFF. With eight digits the colour's alpha is 00, so 0x80 stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.attributes.begin()->second);
        auto s = Uniform(3, 2, SURFACE_ARGB32, c.before);
        // An empty string means success. Every case here reports it, the unknown modes included.
        EXPECT_EQ(Run(s, c.attributes), "");
        EXPECT_EQ(PixelAt(*s, 0, 0), c.after);
        EXPECT_EQ(PixelAt(*s, 2, 1), c.after);
    }
    // An 8-bit picture is left alone.
    auto gray = Uniform(2, 2, SURFACE_A8, 7);
    // PixelOperation itself leaves an A8 picture untouched and still succeeds. The 32-bit copy for
    // 8-bit layers is made only by EditLayerPixels, as a later test shows.
    EXPECT_EQ(Run(gray, {{"mode", "negative"}}), "");
    EXPECT_EQ(PixelAt(*gray, 1, 1), 7u);
}

TEST_F(PixelTagsTest, ColourTextIsReadAsBaseSixteen) {
    // Exactly six characters after an optional 0x prefix gain alpha 0xFF. Other lengths keep what
    // was read, so seven digits give 0x01234567. Leading spaces are skipped and reading stops at
    // the first non-hex character. "-1" and values past 32 bits both give 0xFFFFFFFF. The length
    // counts characters, not digits read: "12g456" reads only 0x12, yet it becomes opaque.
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

TEST_F(PixelTagsTest, BlendDrawsTheOverlappingPartOfAnImage) {
    // Opaque black, so any pixel the blend does not reach still reads 0xFF000000.
    auto target = Uniform(8, 2, SURFACE_RGB32, 0xFF000000u);
    // With left -10 and top 1, target pixel (x, 1) takes source pixel (x + 10, 0). Source columns
    // 10 to 17 of row 0 land on row 1. The source's row 1 falls below the 2-row target, and target
    // row 0 is never touched.
    EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", "wide"}, {"left", "-10"}, {"top", "1"}}), "");
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(PixelAt(*target, x, 0), 0xFF000000u);
        EXPECT_EQ(PixelAt(*target, x, 1), Coded(x + 10, 0));
    }
    EXPECT_TRUE(manager.GetLoadedMap().empty()) << "the manager's reference was given back";
}

TEST_F(PixelTagsTest, BlendPicksTheCopyByFormats) {
    // Every target starts at 0x20000010. On RGB32 the target's alpha byte is kept, while source
    // red 0xFF at alpha 0x80 gives 0x7F. On ARGB32 the alphas combine as well: 0x80 + 0x20 * 0x7F
    // / 256 = 0x8F. The opaque "pic" comes out the same on either format.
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
        auto target = Uniform(2, 2, c.targetFormat, 0x20000010u);
        EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", c.file}}), "");
        EXPECT_EQ(PixelAt(*target, 0, 0), c.expected);
    }
}

TEST_F(PixelTagsTest, BlendReportsImagesItCannotUse) {
    auto target = Uniform(2, 2, SURFACE_RGB32, 0);
    EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", "nothing"}}),
              "指定されたファイルは見つからないか、非対応形式です。");
    // "blank" decodes to a surface without pixel memory, which gives a different message from a
    // missing file.
    EXPECT_EQ(Run(target, {{"mode", "blend"}, {"file", "blank"}}),
              "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。");
    // With no manager no file can be loaded, so even "pic" reports the missing-file message.
    EXPECT_EQ(PixelOperation(target, {{"mode", "blend"}, {"file", "pic"}}, nullptr),
              "指定されたファイルは見つからないか、非対応形式です。");
}

TEST_F(PixelTagsTest, EditingASharedPictureLeavesTheOtherLayersAlone) {
    // Both layers take "pic" from the manager and so start with one shared surface object.
    auto a = screen.MakeLayer(manager.GetSurface("pic"));
    auto b = screen.MakeLayer(manager.GetSurface("pic"));
    ASSERT_EQ(a->GetSurface(), b->GetSurface());
    EXPECT_EQ(EditLayerPixels(*a, {{"mode", "negative"}}, &manager, screen.renderer.get()), "");
    EXPECT_NE(a->GetSurface(), b->GetSurface()) << "the edited layer got its own copy";
    // Negative flips the three colour bytes and keeps alpha, hence the XOR with 0xFFFFFF.
    EXPECT_EQ(PixelAt(*a->GetSurface(), 1, 1), Coded(1, 1) ^ 0xFFFFFFu);
    EXPECT_EQ(PixelAt(*b->GetSurface(), 1, 1), Coded(1, 1));
    EXPECT_EQ(manager.GetSurfaceName(b->GetSurface()), "pic");

    // The last user edits the picture itself, which leaves the manager: the next user loads it afresh.
    const SurfacePtr original = b->GetSurface();
    EXPECT_EQ(EditLayerPixels(*b, {{"mode", "negative"}}, &manager, screen.renderer.get()), "");
    EXPECT_EQ(b->GetSurface(), original);
    EXPECT_EQ(PixelAt(*original, 1, 1), Coded(1, 1) ^ 0xFFFFFFu);
    // Once the manager has dropped the surface, GetSurfaceName yields a value that tests false.
    EXPECT_FALSE(manager.GetSurfaceName(original));
    EXPECT_TRUE(manager.GetCacheMap().empty());
    // decodes is read just before the reload. This shows "pic" is decoded again rather than
    // served, edited, from the cache.
    const int before = decodes;
    EXPECT_EQ(PixelAt(*manager.GetSurface("pic"), 1, 1), Coded(1, 1));
    EXPECT_EQ(decodes, before + 1);
}

TEST_F(PixelTagsTest, EditReportsLayersWithoutEditablePixels) {
    // A layer built with no surface gives the first message. A surface with no pixel memory gives
    // the second.
    CLayer none(screen.renderer);
    EXPECT_EQ(EditLayerPixels(none, {{"mode", "gray"}}, &manager, screen.renderer.get()),
              "このレイヤーにはサーフェイスがありません。");
    auto empty = screen.MakeLayer(std::make_shared<CSurface>());
    EXPECT_EQ(EditLayerPixels(*empty, {{"mode", "gray"}}, &manager, screen.renderer.get()),
              "このレイヤーはピクセル操作できません。");
    // A picture no manager lent is edited in place.
    auto own = screen.MakeLayer(Uniform(1, 1, SURFACE_ARGB32, 0xFFFF0000u));
    // A null manager and renderer are accepted when the surface is the layer's own.
    EXPECT_EQ(EditLayerPixels(*own, {{"mode", "gray"}}, nullptr, nullptr), "");
    EXPECT_EQ(PixelAt(*own->GetSurface(), 0, 0), 0xFF4C4C4Cu);
}

TEST_F(PixelTagsTest, AnEightBitPictureIsEditedAsTheGrayPictureItShows) {
    // The layer takes a 32-bit copy of the gray it draws, edited as that copy would be; its
    // mask stays. An unknown mode leaves the 8-bit picture as it is.
    struct Case {
        PixelAttributes attributes;
        uint32_t after; // of gray 100
    };
    // Worked from gray 100 (0x64). Negative gives 255 - 100 = 0x9B. Add 102030 gives 0x74, 0x84
    // and 0x94. Multiply 80FF00 gives 0x64 * 0x80 / 256 = 0x32, 0x64 * 0xFF / 256 = 0x63, and 0.
    const Case cases[] = {
        {{{"mode", "negative"}}, 0xFF9B9B9Bu},
        {{{"mode", "gray"}}, 0xFF646464u},
        {{{"mode", "sepia"}}, 0xFF5D4E38u},
        {{{"mode", "add"}, {"color", "102030"}}, 0xFF748494u},
        {{{"mode", "multiply"}, {"color", "80FF00"}}, 0xFF326300u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.attributes.begin()->second);
        const SurfacePtr gray = Uniform(2, 2, SURFACE_A8, 100);
        // A mask of 0x80 is set so the test can check that the copy keeps it on the layer.
        const SurfacePtr mask = Uniform(2, 2, SURFACE_A8, 0x80);
        auto layer = screen.MakeLayer(gray);
        layer->SetMaskSurface(mask);
        ASSERT_EQ(layer->GetMaskSurface(), mask);
        EXPECT_EQ(EditLayerPixels(*layer, c.attributes, &manager, screen.renderer.get()), "");
        ASSERT_EQ(layer->GetSurface()->GetFormat(), SURFACE_RGB32);
        EXPECT_EQ(PixelAt(*layer->GetSurface(), 0, 0), c.after);
        EXPECT_EQ(PixelAt(*layer->GetSurface(), 1, 1), c.after);
        EXPECT_EQ(layer->GetMaskSurface(), mask);
        EXPECT_EQ(PixelAt(*gray, 1, 1), 100u) << "the 8-bit picture itself is not written";
    }
    const SurfacePtr gray = Uniform(2, 2, SURFACE_A8, 100);
    auto layer = screen.MakeLayer(gray);
    // "twirl" is no mode, so no copy is made and the layer keeps the A8 surface object itself.
    EXPECT_EQ(EditLayerPixels(*layer, {{"mode", "twirl"}}, &manager, screen.renderer.get()), "");
    EXPECT_EQ(layer->GetSurface(), gray);
}

// ---- A node's edit: its picture, or every frame of its animation ----

constexpr const char* kFrameWithoutSurface =
    "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
// Error texts for an animation holding a frame without a surface, and one holding a frame that
// cannot be edited. Both are matched exactly below.
constexpr const char* kFrameNotEditable =
    "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";

// Every pixel of the layer's picture, row by row.
std::vector<uint32_t> PixelsOf(const ILayer& layer) {
    std::vector<uint32_t> pixels;
    // Precondition: the layer has a surface.
    ISurface& s = *layer.GetSurface();
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x)
            pixels.push_back(PixelAt(s, x, y));
    return pixels;
}

// The pixels after "add" of a colour whose bytes carry into no other byte of them.
std::vector<uint32_t> Added(std::vector<uint32_t> pixels, uint32_t colour) {
    // For example 0xFF102030 + 0x00101010 = 0xFF203040, the same as adding byte by byte.
    for (uint32_t& p : pixels)
        p += colour;
    return pixels;
}

// Adds helpers that wrap a layer in a node tied to the fixture's manager, build an animation from
// timed frames, and make a 1 x 1 picture of one colour.
class NodePixelsTest : public PixelTagsTest {
protected:
    // The manager pointer is built from an empty pointer and the manager's address, so the node
    // holds no ownership of it.
    OrvanteLayerPtr Node(LayerPtr page) {
        // The fixture owns the manager and outlives every node of a test.
        return std::make_shared<COrvanteLayer>(
            screen.renderer, SurfaceManagerPtr(SurfaceManagerPtr(), &manager), std::move(page));
    }
    // Frames by start time; a null layer is the loop point.
    static std::shared_ptr<CAnimationLayer>
    Animation(const std::vector<std::pair<uint32_t, LayerPtr>>& frames) {
        // An entry at time 0 goes to ResetFrames. Every other entry goes to AddFrame with its
        // time.
        auto animation = std::make_shared<CAnimationLayer>();
        for (const auto& [time, frame] : frames) {
            if (time == 0)
                animation->ResetFrames(frame);
            else
                animation->AddFrame(frame, time);
        }
        return animation;
    }
    std::shared_ptr<CLayer> Opaque(uint32_t colour) {
        // A 1 x 1 ARGB32 layer filled with the given colour, alpha included.
        return screen.MakeLayer(Uniform(1, 1, SURFACE_ARGB32, colour));
    }
};

TEST_F(NodePixelsTest, EveryFrameUpToTheLoopPointIsEditedOnce) {
    const SurfacePtr own =
        MakeSurface(2, 1, SURFACE_ARGB32, [](int x, int) { return x ? 0x80405060u : 0xFF102030u; });
    auto first = screen.MakeLayer(own);
    auto sharing = screen.MakeLayer(own); // another frame showing the same picture object
    auto loaded = screen.MakeLayer(manager.GetSurface("pic"));
    auto outside = screen.MakeLayer(manager.GetSurface("pic")); // a layer outside the animation
    auto afterLoop = screen.MakeLayer(Uniform(2, 1, SURFACE_ARGB32, 0xFF102030u));
    // first is shown at 0 and again at 200, and sharing at 100 shows the same surface. loaded
    // comes at 150 and the loop point at 300. afterLoop, at 400, is never reached by the edit.
    auto node = Node(Animation(
        {{0, first}, {100, sharing}, {150, loaded}, {200, first}, {300, nullptr}, {400, afterLoop}}));
    // Taken before the edit, while outside and loaded still share "pic".
    const std::vector<uint32_t> picture = PixelsOf(*outside);

    // Added once, not once per frame showing the picture.
    EXPECT_EQ(EditPixels(*node, {{"mode", "add"}, {"color", "00101010"}}), "");
    struct Case {
        const char* frame;
        const ILayer& layer;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {"first (also at 200)", *first, {0xFF203040u, 0x80506070u}},
        {"sharing the first one's picture", *sharing, {0xFF203040u, 0x80506070u}},
        {"loaded, also shown outside", *loaded, Added(picture, 0x00101010u)},
        {"the layer outside", *outside, picture},
        {"after the loop point", *afterLoop, {0xFF102030u, 0xFF102030u}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelsOf(c.layer), c.pixels) << c.frame;
    EXPECT_EQ(sharing->GetSurface(), own) << "edited in place: no manager lent it";
    EXPECT_NE(loaded->GetSurface(), outside->GetSurface()) << "the frame got its own copy";
    EXPECT_EQ(manager.GetSurfaceName(outside->GetSurface()), "pic");
}

TEST_F(NodePixelsTest, FramesThatLoadedOneImageEachGiveBackTheirReference) {
    // As the animation tag builds a blink: the same image loaded for the first and the last frame.
    auto open = screen.MakeLayer(manager.GetSurface("pic"));
    auto shut = screen.MakeLayer(manager.GetSurface("alpha"));
    auto again = screen.MakeLayer(manager.GetSurface("pic"));
    // Two loads of the same name yield one surface object, and both frames show it.
    ASSERT_EQ(open->GetSurface(), again->GetSurface());
    const std::vector<uint32_t> picture = PixelsOf(*open);
    auto node = Node(Animation({{0, open}, {100, shut}, {200, again}}));

    EXPECT_EQ(EditPixels(*node, {{"mode", "add"}, {"color", "00010203"}}), "");
    EXPECT_EQ(PixelsOf(*open), Added(picture, 0x00010203u));
    EXPECT_EQ(PixelsOf(*again), Added(picture, 0x00010203u));
    // The alpha picture is 0x80FF0000. Its red byte saturates at 0xFF, so Added cannot be used for
    // it, while green and blue become 02 and 03.
    EXPECT_EQ(PixelsOf(*shut), (std::vector<uint32_t>{0x80FF0203u, 0x80FF0203u}));
    EXPECT_TRUE(manager.GetLoadedMap().empty()) << "every reference the frames held was given back";
    EXPECT_EQ(PixelsOf(*screen.MakeLayer(manager.GetSurface("pic"))), picture)
        << "the next user loads the image unedited";
}

TEST_F(NodePixelsTest, AFailingFrameStopsTheEditAndTheFramesBeforeItStayEdited) {
    // firstEdited tells whether the frame at 0 changed before the edit stopped. A missing blend
    // image stops the edit with that frame still unchanged. An unknown mode changes nothing and
    // reports no error. The frame at 200 never changes in any case.
    struct Case {
        const char* what;
        PixelAttributes attributes;
        SurfacePtr middle; // the picture of the frame at 100
        const char* error;
        bool firstEdited;
    } cases[] = {
        {"a frame without a picture", {{"mode", "negative"}}, nullptr, kFrameWithoutSurface, true},
        {"a frame without pixel memory",
         {{"mode", "negative"}},
         std::make_shared<CSurface>(),
         kFrameNotEditable,
         true},
        {"an image that is not there",
         {{"mode", "blend"}, {"file", "nothing"}},
         Uniform(1, 1, SURFACE_ARGB32, 0),
         "指定されたファイルは見つからないか、非対応形式です。",
         false},
        {"an unknown mode", {{"mode", "Gray"}}, Uniform(1, 1, SURFACE_ARGB32, 0), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = Opaque(0xFF102030u);
        auto last = Opaque(0xFF102030u);
        auto node = Node(Animation({{0, first}, {100, screen.MakeLayer(c.middle)}, {200, last}}));
        EXPECT_EQ(EditPixels(*node, c.attributes), c.error);
        // Negative of 0xFF102030 is 0xFFEFDFCF.
        EXPECT_EQ(PixelAt(*first->GetSurface(), 0, 0), c.firstEdited ? 0xFFEFDFCFu : 0xFF102030u);
        EXPECT_EQ(PixelAt(*last->GetSurface(), 0, 0), 0xFF102030u);
    }
}

TEST_F(NodePixelsTest, NodesWithoutAnEditablePicture) {
    // An animation whose only entry, at time 0, is the null loop point.
    auto loopOnly = std::make_shared<CAnimationLayer>();
    loopOnly->ResetFrames(nullptr);
    struct Case {
        const char* what;
        OrvanteLayerPtr node;
        const char* error;
    } cases[] = {
        {"a layer without a picture", Node(screen.MakeLayer(nullptr)),
         "このレイヤーにはサーフェイスがありません。"},
        {"a group without an offscreen picture",
         std::make_shared<COrvanteLayer>(screen.renderer, SurfaceManagerPtr()),
         "このレイヤーにはサーフェイスがありません。"},
        {"a picture without pixel memory", Node(screen.MakeLayer(std::make_shared<CSurface>())),
         "このレイヤーはピクセル操作できません。"},
        {"an animation without frames", Node(std::make_shared<CAnimationLayer>()), ""},
        {"an animation whose first entry is the loop point", Node(loopOnly), ""},
    };
    // An animation with no frame before the loop point has nothing to edit and reports success. A
    // node with no page reports the same message as a layer with no surface.
    for (const Case& c : cases)
        EXPECT_EQ(EditPixels(*c.node, {{"mode", "gray"}}), c.error) << c.what;
}

TEST_F(NodePixelsTest, AnEditedCopyKeepsTheMask) {
    const SurfacePtr mask = Uniform(2, 2, SURFACE_A8, 0x80);
    auto plain = screen.MakeLayer(manager.GetSurface("pic"));
    auto frame = screen.MakeLayer(manager.GetSurface("pic"));
    for (const auto& layer : {plain, frame})
        layer->SetMaskSurface(mask);
    auto outside = screen.MakeLayer(manager.GetSurface("pic")); // so that both edits copy
    // One node wraps plain directly and the other wraps frame in an animation, so both edit paths
    // are covered.
    for (const OrvanteLayerPtr& node : {Node(plain), Node(Animation({{0, frame}}))})
        EXPECT_EQ(EditPixels(*node, {{"mode", "negative"}}), "");
    for (const auto& layer : {plain, frame}) {
        EXPECT_NE(layer->GetSurface(), outside->GetSurface());
        EXPECT_EQ(layer->GetMaskSurface(), mask);
    }
}

TEST_F(NodePixelsTest, TheEditShowsAtTheNextDrawOfAMirroredPicture) {
    // Mirrored, a layer shows a resampled copy of its picture that only a change of shape
    // renews; an edit in place must count as one.
    const std::map<char, uint32_t> palette{
        {'.', kTreeBackground}, {'R', kRed}, {'B', kBlue}, {'C', 0xFF00FFFFu}, {'Y', 0xFFFFFF00u}};
    // Each call builds a fresh 2 x 2 picture, red in column 0 and blue in column 1, placed at (1,
    // 1) and reversed along x. The screen therefore shows blue, then red.
    auto mirrored = [this] {
        auto layer =
            screen.MakeLayer(MakeSurface(2, 2, SURFACE_RGB32, [](int x, int) { return x ? kBlue : kRed; }));
        layer->SetLeft(1);
        layer->SetTop(1);
        layer->SetAnchorX(1);
        layer->SetReverseX(true);
        return layer;
    };
    for (const OrvanteLayerPtr& node : {Node(mirrored()), Node(Animation({{0, mirrored()}}))}) {
        // The background is refilled before each draw, so only the layer's pixels differ from it.
        screen.renderer->Fill(static_cast<int>(kTreeBackground));
        screen.Draw(*node);
        EXPECT_TRUE(ScreenShows(
            screen,
            {"........", ".BR.....", ".BR.....", "........", "........", "........", "........", "........"},
            palette));
        // Negative turns red into cyan (C) and blue into yellow (Y), so the mirrored row reads YC.
        EXPECT_EQ(EditPixels(*node, {{"mode", "negative"}}), "");
        screen.renderer->Fill(static_cast<int>(kTreeBackground));
        screen.Draw(*node);
        EXPECT_TRUE(ScreenShows(
            screen,
            {"........", ".YC.....", ".YC.....", "........", "........", "........", "........", "........"},
            palette));
    }
}

TEST_F(NodePixelsTest, ANodeBlendsImagesOfItsOwnManager) {
    auto target = Uniform(2, 2, SURFACE_RGB32, 0);
    // This form of PixelOperation takes the node and loads "file" through the node's manager, here
    // the fixture's.
    EXPECT_EQ(PixelOperation(*Node(screen.MakeLayer(target)), target, {{"mode", "blend"}, {"file", "pic"}}),
              "");
    EXPECT_EQ(PixelAt(*target, 1, 1), Coded(1, 1));
    const auto alone =
        std::make_shared<COrvanteLayer>(screen.renderer, SurfaceManagerPtr(), screen.MakeLayer(target));
    // A node built with an empty manager pointer cannot load any file, so the missing-file message
    // comes back.
    EXPECT_EQ(PixelOperation(*alone, target, {{"mode", "blend"}, {"file", "pic"}}),
              "指定されたファイルは見つからないか、非対応形式です。");
}

} // namespace
