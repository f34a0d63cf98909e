// Ogg Theora video layer: the input is a whole file, played once and then looping, each time
// with a copy of itself beside it as its alpha companion, for a few Updates on a driven clock.
// The clock jumps a second per Update, so the looping pass also drops frames. The work per
// input is bounded: a few Updates, each waiting for at most one decoded frame plus a bounded
// number of dropped ones.

#include <cstdint>
#include <memory>
#include <string>

#include "FuzzImage.h"
#include "core/Clock.h"
#include "media/video/Theora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fileSystem->AddFile("/input.ogv", bytes);
    fileSystem->AddFile("/input_m.ogv", bytes);
    SetFileSystem(fileSystem);
    uint64_t now = 1;
    SetClockForTesting([&now] { return now; });
    for (bool loop : {false, true}) {
        auto file = std::make_shared<CFile>();
        if (file->Open("/input.ogv")) break;
        auto surface = std::make_shared<CCappedSurface>();
        auto video = CTheora::Create();
        int finishes = 0;
        video->SetFinishCallback([&finishes] { ++finishes; });
        video->SetSkipThreshold(loop ? 0 : -1);
        if (video->Open(surface, file, loop)) continue;
        for (int update = 0; update < 12 && video->IsPlaying(); ++update) {
            video->Update();
            now += 1000;
        }
        if (finishes > 1 || (finishes == 1) == video->IsPlaying()) __builtin_trap();
    }
    SetClockForTesting({});
    SetFileSystem(nullptr);
    return 0;
}
