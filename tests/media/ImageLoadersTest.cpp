/*
 * Tests the image loader registry, which turns a name into a decoded surface. A name with a
 * registered extension goes first to the decoders of that extension, then to every decoder in
 * turn, then to every completion of the name with each decoder's extensions, where only names that
 * open are tried. Recording loaders log each attempt so this order can be checked. The real PNG,
 * JPEG and PSD decoders then check decoding from a folder, from a root pack and from several
 * threads. Both loaders and registry return false on success and true on failure.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageFiles.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "media/ImageLoaders.h"
#include "media/Jpg.h"
#include "media/Png.h"
#include "media/PsdLoader.h"
#include "support/PackBuilder.h"

namespace {

// A decoder that records which file names it was given and succeeds only when told to.
class RecordingLoader : public IImageLoader {
public:
    RecordingLoader(std::string tag, std::vector<std::string> extensions, std::vector<std::string>& log,
                    std::string accepts = {})
        : tag(std::move(tag)), extensions(std::move(extensions)), log(log), accepts(std::move(accepts)) {}
    void GetExtensions(std::vector<std::string>& out) override { out = extensions; }
    // Logs "tag path" on every attempt, so a file in memory, whose path is empty, logs "tag ".
    bool Load(const SurfacePtr&, const FilePtr& file) override {
        log.push_back(tag + " " + file->GetPath());
        // Returns false, which is success, only when accepts is set and equals the path, so an
        // empty accepts makes every attempt fail and lets the search run to its end.
        return accepts.empty() || file->GetPath() != accepts;
    }

private:
    std::string tag;
    std::vector<std::string> extensions;
    // Refers to the fixture's log, so every loader of a test appends to one shared sequence.
    std::vector<std::string>& log;
    std::string accepts;
};

// Files in a fresh folder, opened by name through the pack-aware factory.
class ImageLoadersTest : public ::testing::Test {
protected:
    void SetUp() override { Use(); }
    void TearDown() override { ClearPackCaches(); }
    // The folder must be current before the pack caches are cleared and the root pack named. A
    // test that writes root.pfs afterwards calls Use again, so the pack is read fresh.
    void Use() {
        ASSERT_FALSE(SetCurrentFolder(folder.Path().string(), UTF_8));
        ClearPackCaches();
        SetRootPackName("root.pfs");
    }
    // Registers recording loaders with the extensions of the real decoders.
    CImageLoaders& Recording(const std::string& accepts = {}) {
        // Registration order png, jpg, psd fixes the order of both the every-decoder pass and the
        // completions.
        for (auto [tag, extensions] :
             {std::pair<std::string, std::vector<std::string>>{"png", {"png", "PNG"}},
              {"jpg", {"jpg", "jpeg", "JPG", "JPEG"}},
              {"psd", {"psd", "PSD"}}})
            EXPECT_FALSE(loaders.AddLoader(std::make_shared<RecordingLoader>(tag, extensions, log, accepts)));
        return loaders;
    }
    CImageLoaders& Real() {
        EXPECT_FALSE(loaders.AddLoader(std::make_shared<CPng>()));
        EXPECT_FALSE(loaders.AddLoader(std::make_shared<CJpg>()));
        EXPECT_FALSE(loaders.AddLoader(std::make_shared<CPsdLoader>()));
        return loaders;
    }

    TempDir folder;
    // Opens names through the pack-aware factory, so names resolve inside root.pfs as well as in
    // the folder.
    CImageLoaders loaders{std::make_shared<COrvantePackFileFactory>()};
    std::vector<std::string> log;
    SurfacePtr surface = std::make_shared<CSurface>();
};

TEST_F(ImageLoadersTest, AddLoaderRefusesNullAndKeepsOneOfEach) {
    auto loader = std::make_shared<RecordingLoader>("a", std::vector<std::string>{}, log);
    // A null loader is refused with true. The same loader added twice is kept once, as the log
    // below shows one "a " entry.
    EXPECT_TRUE(loaders.AddLoader(nullptr));
    EXPECT_FALSE(loaders.AddLoader(loader));
    EXPECT_FALSE(loaders.AddLoader(loader));
    EXPECT_FALSE(loaders.AddLoader(std::make_shared<RecordingLoader>("b", std::vector<std::string>{}, log)));
    auto file = MemoryFile("x");
    EXPECT_TRUE(loaders.Load(surface, file));
    EXPECT_EQ(log, (std::vector<std::string>{"a ", "b "}));

    std::vector<std::string> extensions = {"kept"};
    // Loaders with no extensions add nothing, and the caller's existing entry stays.
    loaders.GetExtensions(extensions);
    EXPECT_EQ(extensions, std::vector<std::string>{"kept"});
}

TEST_F(ImageLoadersTest, DecodersOfTheExtensionGoFirst) {
    folder.WriteFile("pic.jpeg", "bytes");
    // The jpg loader accepts pic.jpeg at the first try, so no other decoder is asked.
    EXPECT_FALSE(Recording("pic.jpeg").LoadFile(surface, "pic.jpeg"));
    EXPECT_EQ(log, std::vector<std::string>{"jpg pic.jpeg"});
}

// ".Png" is no decoder's extension; every decoder then tries the opened file, and after that
// the name completed with every extension.
TEST_F(ImageLoadersTest, UnknownExtensionTriesEveryDecoderThenEveryCompletion) {
    folder.WriteFile("pic.Png", "bytes");
    folder.WriteFile("pic.Png.psd", "bytes");
    EXPECT_TRUE(Recording().LoadFile(surface, "pic.Png"));
    // The completions pic.Png.png and those for jpg do not open, so they are not logged. Only .psd
    // opens, and .PSD opens too because the file system ignores case.
    EXPECT_EQ(log, (std::vector<std::string>{"png pic.Png", "jpg pic.Png", "psd pic.Png", "psd pic.Png.psd",
                                             "psd pic.Png.PSD"}));
}

// Matching by extension is case-sensitive, so a failing "png" decoder is followed by all
// decoders on the same file, then by the completed names.
TEST_F(ImageLoadersTest, ExtensionMatchThenAllDecodersThenCompletions) {
    folder.WriteFile("a.png", "bytes");
    EXPECT_TRUE(Recording().LoadFile(surface, "a.png"));
    // The png decoder is asked twice, first for the extension and again in the every-decoder pass.
    // None of the completions of a.png exists.
    EXPECT_EQ(log, (std::vector<std::string>{"png a.png", "png a.png", "jpg a.png", "psd a.png"}));
}

TEST_F(ImageLoadersTest, NameWithoutExtensionTriesEveryExtensionInOrder) {
    // The file system matches names regardless of letter case, so every form opens.
    for (const char* name : {"pic.png", "pic.jpg", "pic.jpeg", "pic.psd"})
        folder.WriteFile(name, "bytes");
    EXPECT_TRUE(Recording().LoadFile(surface, "pic"));
    EXPECT_EQ(log, (std::vector<std::string>{"png pic.png", "png pic.PNG", "jpg pic.jpg", "jpg pic.jpeg",
                                             "jpg pic.JPG", "jpg pic.JPEG", "psd pic.psd", "psd pic.PSD"}));

    // The first success ends the search.
    log.clear();
    CImageLoaders other(std::make_shared<COrvantePackFileFactory>());
    EXPECT_FALSE(other.AddLoader(
        std::make_shared<RecordingLoader>("jpg", std::vector<std::string>{"jpg", "jpeg"}, log, "pic.jpeg")));
    EXPECT_FALSE(
        other.AddLoader(std::make_shared<RecordingLoader>("psd", std::vector<std::string>{"psd"}, log)));
    EXPECT_FALSE(other.LoadFile(surface, "pic"));
    // jpg is tried first and fails on pic.jpg, then succeeds on pic.jpeg, so psd is never asked.
    EXPECT_EQ(log, (std::vector<std::string>{"jpg pic.jpg", "jpg pic.jpeg"}));
}

TEST_F(ImageLoadersTest, RealDecodersFindAndDecodeFiles) {
    Real();
    folder.WriteFile("upper.Png", TestImageBytes("png_gray8.png"));
    // PNG bytes under a .jpg name: the jpg decoder fails, then the every-decoder pass lets the png
    // decoder decode it. At (60, 5), the top-right quadrant, this gives lime with alpha 128.
    folder.WriteFile("wrong.jpg", TestImageBytes("png_rgba8.png"));
    folder.WriteFile("both.jpeg", TestImageBytes("jpeg_odd_70x46.jpg"));
    folder.WriteFile("both.psd", TestImageBytes("psd_im_rle.psd"));
    folder.WriteFile("doc.psd", TestImageBytes("psd_im_rle.psd"));

    ASSERT_FALSE(loaders.LoadFile(surface, "upper.Png"));
    EXPECT_EQ(surface->GetFormat(), SURFACE_A8);
    ASSERT_FALSE(loaders.LoadFile(surface, "wrong.jpg"));
    EXPECT_EQ(surface->GetFormat(), SURFACE_ARGB32);
    EXPECT_EQ(RgbaAt(*surface, 60, 5), QuadA(60, 5));
    ASSERT_FALSE(loaders.LoadFile(surface, "both")); // jpeg comes before psd
    EXPECT_EQ(surface->GetWidth(), 70);
    ASSERT_FALSE(loaders.LoadFile(surface, "doc"));
    // Only doc.psd exists, so the psd decoder gives the 96-pixel-wide picture.
    EXPECT_EQ(surface->GetWidth(), 96);
    EXPECT_EQ(surface->GetFormat(), SURFACE_ARGB32);

    EXPECT_TRUE(loaders.LoadFile(surface, "missing"));
    folder.WriteFile("junk.png", "not an image at all");
    // Every decoder rejects these bytes, so the load fails like a missing name.
    EXPECT_TRUE(loaders.LoadFile(surface, "junk.png"));
}

TEST_F(ImageLoadersTest, PackEntriesLoadLikeFiles) {
    PackEntries entries = {{"cg\\bg.png", TestImageBytes("png_rgb8.png")},
                           {"cg\\face.jpg", TestImageBytes("jpeg_gray.jpg")}};
    folder.WriteFile("root.pfs", BuildPack(entries, PackBuildOptions()));
    Use();
    Real();
    ASSERT_FALSE(loaders.LoadFile(surface, "cg\\bg"));
    // (10, 40) lies in the bottom-left quadrant, so this is blue (0, 0, 255, 255).
    EXPECT_EQ(RgbaAt(*surface, 10, 40), Quad(10, 40));
    ASSERT_FALSE(loaders.LoadFile(surface, "cg\\face.jpg"));
    EXPECT_EQ(surface->GetFormat(), SURFACE_A8);
}

// The loader thread and the main thread load through one registry at once.
TEST_F(ImageLoadersTest, LoadsRunConcurrently) {
    Real();
    const char* names[] = {"a.png", "b.jpg", "c.psd"};
    folder.WriteFile(names[0], TestImageBytes("png_adam7_rgba8.png"));
    folder.WriteFile(names[1], TestImageBytes("jpeg_progressive.jpg"));
    folder.WriteFile(names[2], TestImageBytes("psd_gimp.psd"));
    std::mutex mutex;
    int failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                auto own = std::make_shared<CSurface>();
                // With (t + i) % 3 every thread cycles through all three files, each into a
                // surface of its own. The mutex only guards the failure count.
                const bool failed = loaders.LoadFile(own, names[(t + i) % 3]);
                std::lock_guard lock(mutex);
                if (failed || own->GetWidth() != 96 || own->GetHeight() != 64) ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
