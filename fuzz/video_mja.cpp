// Motion-JPEG video: the input is a whole ".mja" file, played once and then looping on a clock
// that the target moves: small steps through the first frames, then jumps far past the end and
// into times that overflow a careless frame computation. Each pass decodes at most a dozen
// frames, so the work per input stays bounded whatever the file's frame table holds.

#include <cstdint>

#include "FuzzImage.h"
#include "core/Clock.h"
#include "media/video/Mja.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint64_t now = 1;
    SetClockForTesting([] { return now; });
    FilePtr file = OpenInput(data, size);
    if (!file) return 0;
    const uint64_t steps[] = {0, 1, 33, 100, 250, 999, 1000, 60000, uint64_t(1) << 40, uint64_t(1) << 62};
    for (bool loop : {false, true}) {
        auto surface = std::make_shared<CCappedSurface>();
        CMja video;
        int finishes = 0;
        video.SetFinishCallback([&finishes] { ++finishes; });
        now = 1000;
        if (video.Open(surface, file, loop)) {
            if (video.IsPlaying()) __builtin_trap();
            continue;
        }
        if (video.GetFrameCount() == 0 || uint64_t(video.GetFrameCount()) * 4 > size) __builtin_trap();
        video.Update();
        for (uint64_t step : steps) {
            now = 1000 + step;
            video.Update();
        }
        // Once only, and never for a looping video.
        if (finishes > (loop ? 0 : 1)) __builtin_trap();
    }
    SetFileSystem(nullptr);
    SetClockForTesting(nullptr);
    return 0;
}
