#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/PsdLayerLoader.h"
#include "media/ImageFiles.h"
#include "media/Png.h"
#include "render/software/GdiRenderer.h"

namespace {

std::string Big16(int v) { return {char(v >> 8), char(v)}; }
std::string Big32(int64_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// Channel image data: the compression field, then raw rows, or row counts and packed rows.
std::string Raw(const std::string& pixels) { return Big16(0) + pixels; }
std::string Packed(const std::vector<std::string>& rows) {
    std::string counts, data;
    for (const std::string& row : rows) {
        counts += Big16(int(row.size()));
        data += row;
    }
    return Big16(1) + counts + data;
}

struct ChannelSpec {
    ChannelSpec(int id, std::string data) : id(id), data(std::move(data)) {}
    int id;
    std::string data;
    int64_t length = -1; // the recorded data length; -1: the data's size
};

struct LayerSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<ChannelSpec> channels;
    std::string name;
    std::string key = "norm";
    int opacity = 255;
    std::string maskData;  // the layer-mask data section's bytes
    std::string extraTail; // additional-information blocks after the name
};

// A 4 x 2 RGB document with the given layer records and their image data, then an empty global
// mask section and a raw merged image.
std::string BuildPsd(const std::vector<LayerSpec>& layers, int count) {
    std::string records, data;
    for (const LayerSpec& layer : layers) {
        records += Big32(layer.top) + Big32(layer.left) + Big32(int64_t(layer.top) + layer.height) +
                   Big32(int64_t(layer.left) + layer.width) + Big16(int(layer.channels.size()));
        for (const ChannelSpec& channel : layer.channels) {
            records +=
                Big16(channel.id) + Big32(channel.length < 0 ? int64_t(channel.data.size()) : channel.length);
            data += channel.data;
        }
        std::string name = char(layer.name.size()) + layer.name;
        name.resize((name.size() + 3) / 4 * 4, '\0');
        const std::string extra =
            Big32(int64_t(layer.maskData.size())) + layer.maskData + Big32(0) + name + layer.extraTail;
        records += "8BIM" + layer.key + char(layer.opacity) + std::string(3, '\0') +
                   Big32(int64_t(extra.size())) + extra;
    }
    const std::string layerInfo = Big16(count) + records + data;
    const std::string section = Big32(int64_t(layerInfo.size())) + layerInfo + Big32(0);
    return "8BPS" + Big16(1) + std::string(6, '\0') + Big16(3) + Big32(2) + Big32(4) + Big16(8) + Big16(3) +
           Big32(0) + Big32(0) + Big32(int64_t(section.size())) + section + Big16(0) +
           std::string(24, '\x33');
}
std::string BuildPsd(const std::vector<LayerSpec>& layers) { return BuildPsd(layers, int(layers.size())); }

LayerSpec Layer(int left, int top, int width, int height, std::vector<ChannelSpec> channels,
                const std::string& name) {
    LayerSpec layer;
    layer.left = left;
    layer.top = top;
    layer.width = width;
    layer.height = height;
    layer.channels = std::move(channels);
    layer.name = name;
    return layer;
}

// A plain colour layer of the given size: three raw channels of value 0x40, 0x50, 0x60.
LayerSpec Solid(int left, int top, int width, int height, const std::string& name) {
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    return Layer(left, top, width, height,
                 {{0, Raw(std::string(n, '\x40'))},
                  {1, Raw(std::string(n, '\x50'))},
                  {2, Raw(std::string(n, '\x60'))}},
                 name);
}

// A surface that records the pixels it is asked for, so that tests see whether a decode
// allocated anything before refusing a file.
class CRecordingSurface : public CSurface {
public:
    explicit CRecordingSurface(int64_t& largest) : largest(largest) {}
    bool Create(int width, int height, int format, int flags) override {
        largest = std::max(largest, int64_t(width) * height);
        return CSurface::Create(width, height, format, flags);
    }

private:
    int64_t& largest;
};

class CRecordingRenderer : public CGdiRenderer {
public:
    SurfacePtr CreateSurface() override {
        ++surfacesMade;
        return std::make_shared<CRecordingSurface>(largestSurface);
    }
    int surfacesMade = 0;
    int64_t largestSurface = 0;
};

class PsdLayerLoaderTest : public ::testing::Test {
protected:
    // True on failure; the list is then checked to be empty.
    bool Decode(const std::string& bytes) {
        layers.assign(1, PsdLayer{"stale", nullptr});
        const bool failed = CPsdLayerLoader().Decode(layers, width, height, MemoryFile(bytes), renderer);
        if (failed) {
            EXPECT_TRUE(layers.empty());
        }
        return failed;
    }
    ISurface& SurfaceOf(size_t i) { return *layers.at(i).layer->GetSurface(); }

    std::shared_ptr<CRecordingRenderer> renderer = std::make_shared<CRecordingRenderer>();
    std::vector<PsdLayer> layers;
    int width = 0, height = 0;
};

SurfacePtr LoadPng(const std::string& name) {
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(CPng().Load(surface, MemoryFile(TestImageBytes(name))));
    return surface;
}

// Pixels with alpha 0 carry no colour worth comparing.
void ExpectSamePixels(ISurface& actual, ISurface& expected, const std::string& what) {
    ASSERT_EQ(actual.GetWidth(), expected.GetWidth()) << what;
    ASSERT_EQ(actual.GetHeight(), expected.GetHeight()) << what;
    for (int y = 0; y < expected.GetHeight(); ++y) {
        for (int x = 0; x < expected.GetWidth(); ++x) {
            Rgba a = RgbaAt(actual, x, y), e = RgbaAt(expected, x, y);
            if (e.a == 0) a.r = a.g = a.b = e.r = e.g = e.b = 0;
            ASSERT_EQ(a, e) << what << " at " << x << "," << y;
        }
    }
}

class PsdLayerFileTest : public PsdLayerLoaderTest, public ::testing::WithParamInterface<const char*> {};

// Both writers' two-layer documents, raw and packed, alpha channel first or last: the layers
// come out named, placed and with the pixels of their sources, straight colour and all.
TEST_P(PsdLayerFileTest, LayersAreTheirSources) {
    ASSERT_FALSE(Decode(TestImageBytes(std::string(GetParam()) + ".psd")));
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 64);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "Background");
    EXPECT_EQ(layers[1].name, "Overlay");
    const float expectedPlace[2][2] = {{0, 0}, {48, 12}};
    for (size_t i = 0; i < 2; ++i) {
        const ILayer& layer = *layers[i].layer;
        EXPECT_EQ(layer.GetLeft(), expectedPlace[i][0]);
        EXPECT_EQ(layer.GetTop(), expectedPlace[i][1]);
        EXPECT_EQ(layer.GetBlendMode(), BLEND_NORMAL);
        EXPECT_EQ(layer.GetAlpha(), 1.0f);
        EXPECT_EQ(SurfaceOf(i).GetFormat(), SURFACE_ARGB32);
        // Made by the renderer, so that the layer draws with it.
        auto made = std::dynamic_pointer_cast<CLayer>(layers[i].layer);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetRenderer(), std::static_pointer_cast<IGraphicsRenderer>(renderer));
    }
    ASSERT_EQ(SurfaceOf(0).GetWidth(), 96);
    ASSERT_EQ(SurfaceOf(0).GetHeight(), 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            const Rgba p = RgbaAt(SurfaceOf(0), x, y), e = QuadA(x, y);
            ASSERT_EQ(p.a, e.a) << x << "," << y;
            if (e.a != 0) {
                ASSERT_EQ(p, e) << x << "," << y;
            }
        }
    }
    // The circle's anti-aliased rim (e.g. 230,230,0 at alpha 197) would darken if un-matted.
    ExpectSamePixels(SurfaceOf(1), *LoadPng("ref/psd_overlay_layer.png"), GetParam());
    EXPECT_EQ(RgbaAt(SurfaceOf(1), 20, 20), (Rgba{255, 255, 0, 192}));
}

INSTANTIATE_TEST_SUITE_P(Files, PsdLayerFileTest, ::testing::Values("psd_im_rle", "psd_im_raw", "psd_gimp"));

TEST_F(PsdLayerLoaderTest, OpacityAndThirdLayer) {
    ASSERT_FALSE(Decode(TestImageBytes("psd_gimp_hidden_opacity.psd")));
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[1].name, "Overlay");
    EXPECT_FLOAT_EQ(layers[1].layer->GetAlpha(), 128.0f / 255.0f);
    ExpectSamePixels(SurfaceOf(1), *LoadPng("ref/psd_overlay_layer.png"), "Overlay");
    EXPECT_EQ(layers[2].name, "Hidden");
    EXPECT_EQ(layers[2].layer->GetLeft(), 8.0f);
    EXPECT_EQ(layers[2].layer->GetTop(), 8.0f);
    ASSERT_EQ(SurfaceOf(2).GetWidth(), 16);
    ASSERT_EQ(SurfaceOf(2).GetHeight(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(RgbaAt(SurfaceOf(2), x, y), (Rgba{255, 0, 255, 255})) << x << "," << y;
}

TEST_F(PsdLayerLoaderTest, LayerWithoutTransparencyIsOpaque) {
    ASSERT_FALSE(Decode(TestImageBytes("psd_im_flat_rgb.psd")));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "L1");
    ASSERT_EQ(SurfaceOf(0).GetFormat(), SURFACE_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_EQ(RgbaAt(SurfaceOf(0), x, y), Quad(x, y)) << x << "," << y;
}

TEST_F(PsdLayerLoaderTest, BlendKeysOpacityAndPlace) {
    struct Case {
        std::string key;
        int mode;
    };
    // Keys are padded to four bytes with "x": "mulx" is not the multiply key "mul ".
    const std::vector<Case> cases = {
        {"norm", BLEND_NORMAL}, {"scrn", BLEND_SCREEN}, {"mul ", BLEND_MULTIPLY},
        {"diss", BLEND_NORMAL}, {"mul", BLEND_NORMAL},
    };
    std::vector<LayerSpec> specs;
    for (size_t i = 0; i < cases.size(); ++i) {
        specs.push_back(Solid(-3 + int(i), -7, 2, 1, "L" + std::to_string(i)));
        specs.back().key = (cases[i].key + "x").substr(0, 4);
        specs.back().opacity = int(i) * 60;
    }
    ASSERT_FALSE(Decode(BuildPsd(specs)));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    ASSERT_EQ(layers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(layers[i].name, "L" + std::to_string(i));
        EXPECT_EQ(layers[i].layer->GetBlendMode(), cases[i].mode) << cases[i].key;
        EXPECT_FLOAT_EQ(layers[i].layer->GetAlpha(), float(i) * 60.0f / 255.0f);
        EXPECT_EQ(layers[i].layer->GetLeft(), -3.0f + float(i));
        EXPECT_EQ(layers[i].layer->GetTop(), -7.0f);
        EXPECT_EQ(RgbaAt(SurfaceOf(i), 1, 0), (Rgba{0x40, 0x50, 0x60, 255}));
    }
}

// Channels a layer cannot use and layers without a usable size are passed over by their
// recorded lengths; the layers after them still decode. A layer keeps what its channels
// give: a missing colour is 0, and partial alpha does not change the stored colour.
TEST_F(PsdLayerLoaderTest, SkipsWhatItCannotUseAndKeepsGoing) {
    LayerSpec odd = Layer(0, 0, 2, 1, {}, "odd");
    odd.channels = {{7, Raw("zz")},                    // an unknown id
                    {-3, Packed({Bytes({0x7F})})},     // a user mask of another size
                    {-1, Raw(Bytes({128, 0}))},        // transparency first
                    {0, Packed({Bytes({0xFF, 200})})}, // red as a run of 2
                    {2, Raw(Bytes({77, 0}))}};         // no green channel
    LayerSpec empty = Solid(5, 5, 0, 0, "empty");
    LayerSpec inverted = Solid(5, 5, 0, 0, "inverted");
    inverted.width = -2; // right < left: its channels claim 0 bytes of pixels
    LayerSpec tooWide = Layer(0, 0, 16385, 1, {{0, Raw(std::string(16385, '\x01'))}}, "too wide");
    LayerSpec noColour = Layer(0, 0, 2, 2, {{9, Raw("abcd")}}, "no colour");
    LayerSpec last = Solid(1, 1, 2, 1, "last");
    ASSERT_FALSE(Decode(BuildPsd({odd, empty, inverted, tooWide, noColour, last})));
    ASSERT_EQ(layers.size(), 6u);
    ASSERT_EQ(SurfaceOf(0).GetFormat(), SURFACE_ARGB32);
    EXPECT_EQ(RgbaAt(SurfaceOf(0), 0, 0), (Rgba{200, 0, 77, 128}));
    EXPECT_EQ(RgbaAt(SurfaceOf(0), 1, 0), (Rgba{200, 0, 0, 0}));
    const char* withoutPixels[] = {"empty", "inverted", "too wide", "no colour"};
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(layers[i].name, withoutPixels[i - 1]);
        EXPECT_EQ(SurfaceOf(i).GetRow(0), nullptr) << layers[i].name;
    }
    EXPECT_EQ(layers[5].name, "last");
    EXPECT_EQ(RgbaAt(SurfaceOf(5), 1, 0), (Rgba{0x40, 0x50, 0x60, 255}));
    EXPECT_EQ(renderer->largestSurface, 2); // nothing was made for the layers without pixels
}

// The record's sections are found by their lengths: layer-mask data that is present, and
// additional blocks of any signature, do not shift the name or the next record.
TEST_F(PsdLayerLoaderTest, RecordSectionsAreFoundByLength) {
    LayerSpec first = Solid(0, 0, 1, 1, "first");
    first.maskData = std::string(20, '\x01');
    first.extraTail = "8B64lsdk" + Big32(4) + "abcd" + "8BIMluni" + Big32(2) + "xy";
    ASSERT_FALSE(Decode(BuildPsd({first, Solid(0, 0, 1, 1, "second")})));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "first");
    EXPECT_EQ(layers[1].name, "second");
}

TEST_F(PsdLayerLoaderTest, PackBitsStaysInsideTheLayer) {
    LayerSpec layer = Layer(0, 0, 3, 2, {}, "rows");
    layer.channels = {{0, Packed({Bytes({0x05, 1, 2}),                // a literal missing its bytes
                                  Bytes({0xFB, 9, 0x80, 0x00, 5})})}, // a run of 6 cut to 3, then no room
                      {1, Packed({Bytes({0x80}), Bytes({0x02, 4, 5, 6, 7})})},
                      {2, Packed({Bytes({}), Bytes({0x81, 3})})}};
    ASSERT_FALSE(Decode(BuildPsd({layer})));
    const std::vector<Rgba> expected = {{1, 0, 0, 255}, {2, 0, 0, 255}, {0, 0, 0, 255},
                                        {9, 4, 3, 255}, {9, 5, 3, 255}, {9, 6, 3, 255}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(RgbaAt(SurfaceOf(0), i % 3, i / 3), expected[size_t(i)]) << i;
}

TEST_F(PsdLayerLoaderTest, DocumentWithoutLayerSectionHasNoLayers) {
    std::string flat = "8BPS" + Big16(1) + std::string(6, '\0') + Big16(3) + Big32(1) + Big32(1) + Big16(8) +
                       Big16(3) + Big32(0) + Big32(0) + Big32(0) + Big16(0) + "abc";
    EXPECT_FALSE(Decode(flat));
    EXPECT_TRUE(layers.empty());
    EXPECT_EQ(width, 1);
}

// Malformed documents fail with an empty list, and sizes the file cannot back are refused
// before any pixels are allocated for them.
TEST_F(PsdLayerLoaderTest, RefusesMalformedDocuments) {
    LayerSpec masked = Solid(0, 0, 2, 1, "masked");
    masked.channels.push_back({-2, Raw("xy")});
    LayerSpec zip = Solid(0, 0, 2, 1, "zip");
    zip.channels[1].data = Big16(2) + "xy";
    LayerSpec rawShort = Solid(0, 0, 2, 1, "short");
    rawShort.channels[2].data = Raw("x");
    LayerSpec countsBeyond = Solid(0, 0, 2, 1, "counts");
    countsBeyond.channels[0].data = Big16(1) + Big16(200) + "ab";
    LayerSpec huge = Layer(0, 0, 16384, 16384, {{0, Packed({Bytes({0xFF, 1})})}}, "huge");
    LayerSpec lengthBeyond = Solid(0, 0, 2, 1, "length");
    lengthBeyond.channels[0].length = 1 << 30;
    std::string nameCut = BuildPsd({Solid(0, 0, 2, 1, "nnn")});
    nameCut[nameCut.find("\x03nnn")] = char(200); // a name longer than the record's extra data
    LayerSpec maskBeyond = Solid(0, 0, 2, 1, "mask");
    maskBeyond.maskData = "abcd";
    std::string maskCut = BuildPsd({maskBeyond});
    maskCut[maskCut.find("abcd") - 1] = char(100); // mask data longer than the extra data
    std::string badDepth = BuildPsd({Solid(0, 0, 2, 1, "a")});
    badDepth[23] = 16;
    std::string badMode = BuildPsd({Solid(0, 0, 2, 1, "a")});
    badMode[25] = 4;

    struct Case {
        const char* what;
        std::string bytes;
        bool allocates; // decodes some pixels before it meets the fault
    };
    const std::vector<Case> cases = {
        {"layer mask channel", BuildPsd({Solid(0, 0, 2, 1, "ok"), masked}), false},
        {"compression 2", BuildPsd({zip}), true},
        {"raw data short", BuildPsd({rawShort}), false},
        {"row counts beyond data", BuildPsd({countsBeyond}), true},
        {"huge layer, little data", BuildPsd({huge}), false},
        {"channel length beyond file", BuildPsd({lengthBeyond}), false},
        {"name beyond record", nameCut, false},
        {"mask data beyond record", maskCut, false},
        {"16-bit", badDepth, false},
        {"CMYK", badMode, false},
        {"signature", "8BPX" + BuildPsd({}).substr(4), false},
    };
    for (const Case& c : cases) {
        renderer = std::make_shared<CRecordingRenderer>();
        EXPECT_TRUE(Decode(c.bytes)) << c.what;
        EXPECT_EQ(renderer->largestSurface, c.allocates ? 2 : 0) << c.what;
    }
    // A layer count the file cannot hold is refused before a single record is made.
    for (int count : {32767, -32768}) {
        renderer = std::make_shared<CRecordingRenderer>();
        EXPECT_TRUE(Decode(BuildPsd({Solid(0, 0, 2, 1, "a")}, count))) << count;
        EXPECT_EQ(renderer->surfacesMade, 0) << count;
    }
    EXPECT_TRUE(CPsdLayerLoader().Decode(layers, width, height, nullptr, renderer));
    EXPECT_TRUE(CPsdLayerLoader().Decode(layers, width, height, MemoryFile(BuildPsd({})), nullptr));
}

// Every cut inside the layer section fails; the cut at its end still has all layers, as the
// merged image after it is not read.
TEST_F(PsdLayerLoaderTest, TruncatedFilesFail) {
    struct File {
        const char* name;
        size_t layerDataEnd;
    };
    for (const File& file :
         {File{"psd_im_rle.psd", 8415}, File{"psd_im_raw.psd", 31216}, File{"psd_gimp.psd", 8861}}) {
        const std::string bytes = TestImageBytes(file.name);
        for (size_t cut = 0; cut < file.layerDataEnd; cut += 61)
            EXPECT_TRUE(Decode(bytes.substr(0, cut))) << file.name << " cut at " << cut;
        EXPECT_TRUE(Decode(bytes.substr(0, file.layerDataEnd - 1))) << file.name;
        EXPECT_FALSE(Decode(bytes.substr(0, file.layerDataEnd))) << file.name;
        EXPECT_EQ(layers.size(), 2u) << file.name;
    }
}

} // namespace
