#pragma once

// The file that the preloaded present counter (preload/PresentCounter.cpp) shares with the
// measuring program. Its first eight bytes are the count of presented frames. A file made
// large enough for a PresentLog also gets, for each of the first kPresentRecords presents,
// when it ended (CLOCK_MONOTONIC and the process's CPU clock) and how many pixels of the
// presented picture are near white: the measurement's background has none, its text is white,
// so a frame that shows the text is told from one that does not by the picture itself. The
// file also tells how the frames were drawn: how many presents were OpenGL swaps, and the
// name of the OpenGL renderer that the first swap found current through GLX.

#include <atomic>
#include <cstdint>

constexpr int kPresentRecords = 64;

struct PresentRecord {
    uint64_t monotonicNs;
    uint64_t cpuNs;
    uint64_t lightPixels; // pixels with at least three of their four bytes at 0xF0 or above
};

struct PresentLog {
    std::atomic<uint64_t> count;
    PresentRecord records[kPresentRecords];
    std::atomic<uint64_t> glSwaps;
    char glRenderer[160]; // "renderer, version"; "no GLX context" when none was current
};
