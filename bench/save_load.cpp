// The time to save a game and to load it again, as the "save" and "load" tags do, on the state
// a story game really holds: a 1280 x 720 stage on the software renderer (headless, drawing
// into memory) with 50 layers made by "lyc" from pictures in the game folder (a background,
// three characters, the message window picture, a menu bar with ten buttons that take clicks,
// 34 small sprites, some of them moving for ever), their properties, fades that have ended and
// a few layer events; the message window's current page; and the backlog filled to its full
// length (101 pages) with pages of Japanese text, names in colour and readings (ruby), typed
// in the installed IPA Gothic.
//
// Each operation runs kRounds times and each round is timed alone; the figures are the median
// and the worst round, against the goal of one frame (16 ms):
// - BM_SaveGame: COrvante::SaveGame(true, true, "slot.dat") as the "save" tag calls it: the
//   game state, the global data and the system data, each file written beside the old one,
//   flushed to the disk (fsync) and renamed over it. Its in-memory parts are measured apart:
//   BM_SerializeState builds the game-state archive, BM_CompressState deflates it into the
//   file's bytes. The reference, BM_DiskWrite, is the disk alone: the same three files'
//   bytes written the same way.
// - BM_LoadGame: COrvante::LoadGame("slot.dat", false), the "load" tag's work without the
//   save of the global data it makes first: the file read and inflated, the engine reset, the
//   state read and the replay that builds the layers, the page and the backlog again. With the
//   default surface cache (none) the replay decodes every picture again; the reference,
//   BM_DecodePictures, is decoding the scene's pictures alone. BM_LoadGameBoundPictures keeps
//   the pictures bound meanwhile (as a game's "bindSurface" does), which leaves the rest.
// - BM_Autosave: the save of a click wait in autosave mode 2, SaveGame(false, false,
//   "autosave.dat"): the game state without the backlog.
// Every load is checked before its time counts: the 50 layers with their pictures, a property,
// a finished fade and an event handler, the 101 backlog pages, the page and the status.
//
// The files go to the system's temporary folder (TMPDIR chooses the disk).
//
// Figures on two cores of a shared 8-core virtual machine (AMD EPYC at 2.1 GHz, ext4 on a
// virtual disk), medians of 30 rounds with the worst round: save 27-28 ms (worst 29-32), of
// which the archive 0.8-0.9 ms and deflating it 21-22 ms (zlib's best level, which the save
// files use: the backlog's pages repeat long runs of tag text, which that level searches
// hard; the fastest level would take 1.3 ms for a file 12 % larger), the disk alone 1.6-1.9
// ms; file 30.8 KB (archive 143.6 KB). The autosave of a click wait, without the backlog, 3.4
// ms (worst 10). Load 40-50 ms (worst 42-52), of which decoding the 8 pictures (2.8 MB of PNG,
// 2.0 million pixels) is 38-46 ms; with the pictures bound the load takes 1.5-2.3 ms (worst
// 2.0-3.0). A load that must decode its pictures does not fit in a frame; a game keeps them
// with a surface cache ("SURFACE_CACHE_SIZE") or by binding them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchCheck.h"
#include "JapanesePage.h"
#include "core/CharsetKind.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "engine/Orvante.h"
#include "media/ImageLoaders.h"
#include "media/Png.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/posix/PosixFileSystem.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"
#include "support/IpaGothicCatalog.h"
#include "support/TempDir.h"
#include "text/BackLog.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRounds = 30;
constexpr double kFrameMs = 16.0;
constexpr size_t kLayers = 50;
constexpr int kButtons = 10;
constexpr int kSprites = 34;
// More pages than the backlog keeps, so it is full.
constexpr int kStoryPages = 120;
constexpr const char* kSlot = "slot.dat";

// The game's pictures; the 50 layers share them as a game's do.
enum Shape { OPAQUE, FIGURE, PANEL };
struct Picture {
    const char* name;
    int width;
    int height;
    Shape shape;
};
constexpr Picture kPictures[] = {
    {"bg.png", 1280, 720, OPAQUE},    {"chara0.png", 400, 600, FIGURE}, {"chara1.png", 400, 600, FIGURE},
    {"chara2.png", 400, 600, FIGURE}, {"window.png", 1200, 220, PANEL}, {"bar.png", 1280, 48, PANEL},
    {"button.png", 112, 40, PANEL},   {"spark.png", 32, 32, FIGURE},
};

// Smooth colour with a little grain, as painted art has (a flat gradient would deflate far
// better than any real picture); a soft-edged figure or a translucent panel on transparency.
SurfacePtr Paint(const Picture& picture, int seed) {
    auto s = std::make_shared<CSurface>();
    RequireStep(
        s->Create(picture.width, picture.height, picture.shape == OPAQUE ? SURFACE_RGB32 : SURFACE_ARGB32, 0),
        "a picture's surface");
    uint32_t noise = 2463534242u + uint32_t(seed);
    const float cx = picture.width / 2.0f, cy = picture.height / 2.0f;
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < picture.width; ++x) {
            noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
            const int grain = int(noise % 3) - 1;
            auto channel = [&](int base) { return uint32_t(std::clamp(base + grain, 0, 255)); };
            const uint32_t colour = channel(x * 200 / picture.width + seed * 20) << 16 |
                                    channel(y * 180 / picture.height + 30) << 8 |
                                    channel((x + y) * 120 / (picture.width + picture.height) + 60);
            uint32_t alpha = 255;
            if (picture.shape == FIGURE) {
                const float dx = (x + 0.5f - cx) / cx, dy = (y + 0.5f - cy) / cy;
                alpha =
                    uint32_t(std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 12.0f, 0.0f, 1.0f) * 255.0f);
            } else if (picture.shape == PANEL) {
                alpha = 200;
            }
            row[x] = alpha << 24 | colour;
        }
    }
    return s;
}

// The passage cut into characters (UTF-8 sequences).
std::vector<std::string> PassageCharacters() {
    const std::string passage = JapanesePage(400);
    std::vector<std::string> characters;
    for (size_t i = 0; i < passage.size();) {
        size_t n = 1;
        while (i + n < passage.size() && (static_cast<unsigned char>(passage[i + n]) & 0xC0) == 0x80)
            ++n;
        characters.push_back(passage.substr(i, n));
        i += n;
    }
    return characters;
}

// Page p of the story: a speaker's name in colour on every other page, 60 to 100 characters
// of the passage in lines of 36, and a word with its reading on every third page.
std::string StoryPage(int p, const std::vector<std::string>& characters) {
    static const char* const kNames[] = {"【美咲】", "【遥】", "【僕】"};
    static const char* const kRuby[] = {
        "[ruby text=としょかん]図書館[/ruby]", "[ruby text=こもんじょ]古文書[/ruby]",
        "[ruby text=ガラス]硝子[/ruby]", "[ruby text=かげろう]陽炎[/ruby]", "[ruby text=ひぐらし]蜩[/ruby]"};
    std::string page;
    if (p % 2 == 0) page += std::string("[font color=ffd080]") + kNames[p / 2 % 3] + "[/font][rt]";
    const int length = 60 + p * 29 % 41;
    const int start = p * 53 % (int(characters.size()) - length);
    for (int i = 0; i < length; ++i) {
        if (i > 0 && i % 36 == 0) page += "[rt]";
        page += characters[size_t(start + i)];
    }
    if (p % 3 == 0) page += std::string(kRuby[p / 3 % 5]) + "。";
    return page;
}

std::string Number(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The scene, the story up to its last page, and a stop: where the player saves.
std::string Script() {
    std::string s = "[fontdefault left=90 top=490 width=1100 height=220 size=30 rubysize=14 spacetop=4 "
                    "color=ffffff shadow=2 shadowcolor=101020]\n[fontinit]\n";
    s += "[lyc id=bg file=bg.png]\n";
    s += "[lyc id=ch0 file=chara0.png][lyprop id=ch0 left=80 top=120]\n";
    s += "[lyc id=ch1 file=chara1.png][lyprop id=ch1 left=440 top=100 alpha=0]"
         "[lytween id=ch1 param=alpha from=0 to=255 time=200]\n";
    s += "[lyc id=ch2 file=chara2.png][lyprop id=ch2 left=800 top=120 xscale=95 yscale=95]\n";
    s += "[lyc id=window file=window.png][lyprop id=window left=40 top=480 alpha=230]\n";
    s += "[lyc id=menubar file=bar.png][lyprop id=menubar top=672]\n";
    for (int i = 0; i < kButtons; ++i) {
        const std::string id = "menu" + Number(i);
        s += "[lyc id=" + id + " file=button.png][lyprop id=" + id + " left=" + std::to_string(40 + i * 124) +
             " top=676][lyevent id=" + id + " type=click mode=init label=menu]\n";
        if (i % 3 == 0) s += "[lyevent id=" + id + " type=rollover mode=init label=hover]\n";
    }
    s += "[lyevent id=menu09 type=click mode=disable]\n";
    for (int i = 0; i < kSprites; ++i) {
        const std::string id = "fx" + Number(i);
        const int top = 40 + i * 37 % 600;
        s += "[lyc id=" + id + " file=spark.png][lyprop id=" + id +
             " left=" + std::to_string(20 + i * 211 % 1240) + " top=" + std::to_string(top) +
             " alpha=" + std::to_string(120 + i * 17 % 130) + " rotate=" + std::to_string(i * 23 % 360) +
             "]\n";
        if (i % 5 == 0)
            s += "[lytween id=" + id + " param=top from=" + std::to_string(top) +
                 " to=" + std::to_string(top + 40) + " time=2400 yoyo=-1]\n";
        if (i % 7 == 3) s += "[lytween id=" + id + " param=alpha from=0 to=200 time=150]\n";
    }
    s += "[flip]\n";
    const std::vector<std::string> characters = PassageCharacters();
    for (int p = 0; p < kStoryPages; ++p)
        s += StoryPage(p, characters) + "[rp]\n";
    s += StoryPage(kStoryPages, characters) + "\n[stop]\n";
    s += "*menu\n*hover\n[return]\n";
    return s;
}

// What the scene held when it was saved, beyond what the script fixes.
struct Expected {
    size_t pageBlocks = 0; // text blocks of the message window's current page
};

size_t CountLayers(CStage& stage) {
    OrvanteLayerMap layers;
    stage.RootLayer()->CollectDescendantsOf("", layers);
    return layers.size();
}

// What a loaded game must hold again; null when it does, else what is wrong.
const char* CheckState(COrvante& engine, const Expected& expected) {
    CStage& stage = *engine.Stage();
    if (CountLayers(stage) != kLayers) return "the layer tree does not hold the 50 layers";
    if (engine.SaveData().recordedTags.size() != kLayers) return "the layer histories are not 50";
    for (const Picture& picture : kPictures) {
        if (stage.Surfaces()->GetLoadedMap().count(picture.name) == 0)
            return "a picture of the scene is not loaded";
    }
    const OrvanteLayerPtr character = stage.RootLayer()->FindOrvanteLayer("ch1");
    if (!character || !character->GetBackPage()->GetSurface() ||
        character->GetBackPage()->GetSurface()->GetWidth() != 400 ||
        character->GetBackPage()->GetLeft() != 440.0f || character->GetBackPage()->GetAlpha() != 1.0f)
        return "the character's picture, place or finished fade did not come back";
    const OrvanteLayerPtr button = stage.RootLayer()->FindOrvanteLayer("menu03");
    if (!button || !button->GetBackPage()->GetEventHandler(ILayer::CLICK))
        return "the button's click handler did not come back";
    if (engine.Backlog().GetPages().size() != CBackLog::kMaxPages) return "the backlog is not full";
    const auto page = engine.SaveData().messageBlocks.find("");
    if (page == engine.SaveData().messageBlocks.end() || page->second.size() != expected.pageBlocks)
        return "the message window's page did not come back";
    if (engine.Caret().status != IEngineContext::STATUS_STOP) return "the game is not at its stop";
    return nullptr;
}

struct Scene {
    TempDir dir;
    const std::string saveFolder = dir / "save";
    CMemoryRenderWindow window{kWidth, kHeight};
    uint64_t now = 1000;
    std::unique_ptr<COrvante> engine;
    std::vector<std::string> log; // the script's messages
    Expected expected;
    // The bytes of the three files a save writes, for the disk's reference.
    std::map<std::string, std::vector<uint8_t>> savedFiles;
    size_t pictureBytes = 0;
    size_t picturePixels = 0;

    Scene() {
        SetFileSystem(std::make_shared<CPosixFileSystem>());
        SetCharsetKind(UTF_8);
        RequireStep(SetCurrentFolder(dir.Path().string(), UTF_8), "SetCurrentFolder(game folder)");
        ClearPackCaches();
        SetClockForTesting([this] { return now; });
        SystemServices services = GetSystemServices();
        services.fonts = std::make_shared<IpaGothicCatalog>();
        SetSystemServices(services);
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetInt("ini.Width", kWidth);
        settings.SetInt("ini.Height", kHeight);
        settings.SetBool("ini.ForceSoftwareRender", true);
        settings.SetString("ini.Boot", "main.iet");
        settings.SetInt("ini.DebugMode", 1);
        settings.SetInt("ini.DebugLevel", 1);
        settings.SetString("SaveDataPath", saveFolder);

        int seed = 0;
        for (const Picture& picture : kPictures) {
            PngWriteBuffer buffer;
            RequireStep(CPng().Save(Paint(picture, seed++), buffer, -1), "writing a picture as PNG");
            dir.WriteFile(picture.name,
                          std::string(reinterpret_cast<const char*>(buffer.data.get()), buffer.size));
            pictureBytes += size_t(buffer.size);
            picturePixels += size_t(picture.width) * size_t(picture.height);
        }
        dir.WriteFile("main.iet", Script());

        engine = std::make_unique<COrvante>(&window, nullptr);
        // The script's own messages (a tag that failed, "main.iet(12): ..."): a scene built with
        // one is not the scene to measure. Lines that only inform, such as the renderer's choice,
        // say nothing about the scene, and whether they show at this level is not this bench's to know.
        engine->SetConsoleWriter([this](const std::string& line) {
            if (line.rfind("main.iet(", 0) == 0) log.push_back(line);
        });
        RequireStep(engine->Reset(false), "engine->Reset(false)");
        for (int frame = 0; frame < 1000 && engine->Caret().status != IEngineContext::STATUS_STOP; ++frame)
            Frame();
        RequireStep(engine->Caret().status != IEngineContext::STATUS_STOP, "the script reaches its stop");
        // The fades end; the sprites that move for ever go on.
        for (int frame = 0; frame < 20; ++frame)
            Frame();
        RequireStep(!log.empty(),
                    ("the script runs without a message: " + (log.empty() ? "" : log[0])).c_str());
        expected.pageBlocks = engine->SaveData().messageBlocks[""].size();
        RequireStep(expected.pageBlocks == 0, "the message window holds a page");
        RequireStep(CheckState(*engine, expected) != nullptr, CheckState(*engine, expected));

        // A first save and load: the load finds the scene again.
        engine->SaveGame(true, true, kSlot);
        for (const char* name : {kSlot, CSaveData::kGlobalDataFile, CSaveData::kSystemDataFile}) {
            RequireStep(!std::filesystem::exists(saveFolder + "/" + name),
                        ("the save writes " + std::string(name)).c_str());
            const std::string bytes = dir.ReadFile(std::string("save/") + name);
            savedFiles[name].assign(bytes.begin(), bytes.end());
        }
        RequireStep(engine->LoadGame(kSlot, false), "engine->LoadGame(slot)");
        RequireStep(CheckState(*engine, expected) != nullptr, CheckState(*engine, expected));
    }
    ~Scene() {
        engine.reset();
        SetClockForTesting({});
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        for (const char* name : {"ini.Width", "ini.Height", "ini.ForceSoftwareRender", "ini.Boot",
                                 "ini.DebugMode", "ini.DebugLevel", "SaveDataPath"})
            settings.Erase(name);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void Frame() {
        now += 17;
        engine->Update(now);
    }
};

std::unique_ptr<Scene> theScene;

Scene& TheScene() {
    if (!theScene) theScene = std::make_unique<Scene>();
    return *theScene;
}

// Every round's time in milliseconds, by benchmark name.
std::map<std::string, std::vector<double>> rounds;

// Times one round of `operation` and counts it.
template <typename Operation>
void TimeRound(benchmark::State& state, const char* name, Operation&& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    rounds[name].push_back(took.count() * 1e3);
}

void BM_SerializeState(benchmark::State& state) {
    Scene& scene = TheScene();
    size_t rawSize = 0;
    for (auto _ : state) {
        MemoryPtr raw;
        TimeRound(state, "BM_SerializeState", [&] {
            CSerializer archive;
            scene.engine->SerializeState(archive, true);
            raw = archive.Finish();
        });
        if (!raw) {
            state.SkipWithError("the archive does not finish");
            return;
        }
        rawSize = raw->GetSize();
    }
    state.counters["archive_bytes"] = double(rawSize);
}

void BM_CompressState(benchmark::State& state) {
    Scene& scene = TheScene();
    CSerializer archive;
    scene.engine->SerializeState(archive, true);
    const MemoryPtr raw = archive.Finish();
    if (!raw) {
        state.SkipWithError("the archive does not finish");
        return;
    }
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        std::string error;
        bool failed = false;
        TimeRound(state, "BM_CompressState",
                  [&] { failed = save_file::Encode(*raw, save_file::kGameState, bytes, error); });
        if (failed) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}

// Rounds of one kind of save into `file`, which holds an older save each round that the new
// one must replace: a save that writes nothing cannot count.
void TimeSaves(benchmark::State& state, const char* name, const char* file, bool includeBacklog,
               bool saveGlobals) {
    Scene& scene = TheScene();
    const std::string relative = std::string("save/") + file;
    for (auto _ : state) {
        scene.dir.WriteFile(relative, "stale");
        TimeRound(state, name, [&] { scene.engine->SaveGame(includeBacklog, saveGlobals, file); });
        if (scene.dir.ReadFile(relative).rfind("BOWS", 0) != 0) {
            state.SkipWithError("the save did not replace the older file");
            return;
        }
    }
    state.counters["file_bytes"] = double(scene.dir.ReadFile(relative).size());
}

void BM_SaveGame(benchmark::State& state) { TimeSaves(state, "BM_SaveGame", kSlot, true, true); }

// The click wait's autosave: the game state without the backlog, and only changed global data.
void BM_Autosave(benchmark::State& state) {
    TimeSaves(state, "BM_Autosave", COrvante::kAutosaveFile, false, false);
}

// The disk alone: the three files of a save, of their sizes, written as the save writes them.
void BM_DiskWrite(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        bool failed = false;
        TimeRound(state, "BM_DiskWrite", [&] {
            for (const auto& [name, bytes] : scene.savedFiles)
                failed = failed || WriteFileReplacing(scene.saveFolder + "/reference-" + name, bytes.data(),
                                                      bytes.size(), UTF_8);
        });
        if (failed) {
            state.SkipWithError("the reference files cannot be written");
            return;
        }
    }
}

void RunLoads(benchmark::State& state, const char* name) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        bool failed = false;
        TimeRound(state, name, [&] { failed = scene.engine->LoadGame(kSlot, false); });
        const char* wrong =
            failed ? "the save file does not load" : CheckState(*scene.engine, scene.expected);
        if (wrong != nullptr) {
            state.SkipWithError(wrong);
            return;
        }
    }
}

void BM_LoadGame(benchmark::State& state) { RunLoads(state, "BM_LoadGame"); }

void BM_LoadGameBoundPictures(benchmark::State& state) {
    CSurfaceManager& surfaces = *TheScene().engine->Stage()->Surfaces();
    for (const Picture& picture : kPictures) {
        if (!surfaces.GetSurface(picture.name)) {
            state.SkipWithError("a picture cannot be bound");
            return;
        }
    }
    RunLoads(state, "BM_LoadGameBoundPictures");
    for (const Picture& picture : kPictures)
        surfaces.Unbind(picture.name);
}

// Each of the scene's pictures decoded once, as a load without a surface cache does.
void BM_DecodePictures(benchmark::State& state) {
    CImageLoaders& loaders = *TheScene().engine->Stage()->ImageLoaders();
    for (auto _ : state) {
        bool failed = false;
        TimeRound(state, "BM_DecodePictures", [&] {
            for (const Picture& picture : kPictures)
                failed = failed || loaders.LoadFile(std::make_shared<CSurface>(), picture.name);
        });
        if (failed) {
            state.SkipWithError("a picture does not decode");
            return;
        }
    }
}

#define ROUNDS(bm) BENCHMARK(bm)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond)
ROUNDS(BM_SerializeState);
ROUNDS(BM_CompressState);
ROUNDS(BM_SaveGame);
ROUNDS(BM_Autosave);
ROUNDS(BM_DiskWrite);
ROUNDS(BM_LoadGame);
ROUNDS(BM_LoadGameBoundPictures);
ROUNDS(BM_DecodePictures);
#undef ROUNDS

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One line per operation: median and worst round, and whether they fit in a frame.
void PrintRounds(const char* label, const char* name) {
    const auto found = rounds.find(name);
    if (found == rounds.end() || found->second.empty()) return;
    const double median = Median(found->second);
    const double worst = *std::max_element(found->second.begin(), found->second.end());
    std::printf("%-34s median %7.2f ms, worst %7.2f ms  (%zu rounds; within %.0f ms: median %s, worst %s)\n",
                label, median, worst, found->second.size(), kFrameMs, median < kFrameMs ? "yes" : "no",
                worst < kFrameMs ? "yes" : "no");
}

void PrintRatio(const char* label, const char* ours, const char* reference) {
    const auto a = rounds.find(ours);
    const auto b = rounds.find(reference);
    if (a == rounds.end() || b == rounds.end() || a->second.empty() || b->second.empty()) return;
    std::printf("ratio %-46s %8.3f  (medians, %s / %s)\n", label, Median(a->second) / Median(b->second), ours,
                reference);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    PrintRounds("save (SaveGame, 3 files, fsync)", "BM_SaveGame");
    PrintRounds("  of it: game state into archive", "BM_SerializeState");
    PrintRounds("  of it: archive deflated", "BM_CompressState");
    PrintRounds("  reference: the disk alone", "BM_DiskWrite");
    PrintRounds("autosave (no backlog)", "BM_Autosave");
    PrintRounds("load (LoadGame, replay)", "BM_LoadGame");
    PrintRounds("load, pictures kept bound", "BM_LoadGameBoundPictures");
    PrintRounds("  reference: pictures decoded", "BM_DecodePictures");
    if (theScene) {
        for (const auto& [name, bytes] : theScene->savedFiles)
            std::printf("file %-12s %8zu bytes\n", name.c_str(), bytes.size());
        std::printf("pictures: %zu PNG files, %zu bytes, %.2f million pixels\n", std::size(kPictures),
                    theScene->pictureBytes, double(theScene->picturePixels) / 1e6);
    }
    std::printf("\n");
    PrintRatio("save / the disk alone", "BM_SaveGame", "BM_DiskWrite");
    PrintRatio("load / pictures decoded", "BM_LoadGame", "BM_DecodePictures");
    theScene.reset();
    SetFileSystem(nullptr);
    return 0;
}
