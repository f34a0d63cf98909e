#pragma once

// The peers' moving scene as the whole-program measurements play it: a 1280 x 720 opaque
// background picture and a 400 x 600 picture (an opaque ellipse with a soft edge on a
// transparent field) at opacity 128 moving linearly from x = 0 to x = 880 over 2 s and back,
// endlessly. Here are its pictures and the scripts that play it in ours and in the peer.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "PeerGame.h"
#include "media/Surface.h"

namespace peer_scene {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSpriteW = 400;
constexpr int kSpriteH = 600;
constexpr double kWarmUpSeconds = 2;
constexpr double kWindowSeconds = 6;

// The tags that make the moving scene in ours ("lyc", "lyprop" alpha, "lytween" on "left"
// with an endless yoyo, then "flip"); a measurement adds what follows.
constexpr const char* kOurScene = "[lyc id=bg file=bg.png]\n"
                                  "[lyc id=chara file=chara.png]\n"
                                  "[lyprop id=chara alpha=128]\n"
                                  "[lytween id=chara param=left from=0 to=880 time=2000 yoyo=-1]\n"
                                  "[flip]\n";

// Outlasts any measurement; the program is ended after its interval.
constexpr const char* kOurEndlessWait = "[wait time=3600000]\n";

// An opaque gradient.
inline SurfacePtr Background() { return GradientBackground(kWidth, kHeight, 255); }

// A character-like picture: an opaque patterned ellipse with a soft edge on a transparent field.
inline SurfacePtr Sprite() {
    auto s = std::make_shared<CSurface>();
    if (s->Create(kSpriteW, kSpriteH, SURFACE_ARGB32, 0)) return nullptr;
    const float cx = kSpriteW / 2.0f, cy = kSpriteH / 2.0f;
    for (int y = 0; y < kSpriteH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < kSpriteW; ++x) {
            const float dx = (x + 0.5f - cx) / (cx - 4.0f), dy = (y + 0.5f - cy) / (cy - 4.0f);
            const float edge = (1.0f - std::sqrt(dx * dx + dy * dy)) * 40.0f;
            const uint32_t a = uint32_t(std::clamp(edge, 0.0f, 1.0f) * 255.0f);
            row[x] =
                a << 24 | uint32_t((x * 3) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
        }
    }
    return s;
}

// The same scene in ONScripter: "bg", "lsp" with opacity 128, then a loop of "amsp" to the
// place the timer gives and "print 1", paced to 60 frames a second by "waittimer". "print 1"
// redraws and presents only the changed rectangle (the sprite's old and new places), once a
// pass of the loop, so its frames are the loop's frames of animation. `text`, a line in
// Shift_JIS, is shown at once before the loop when given.
// %0 the time in the 4-second cycle, %1 the place, %3 the frame, %4 the frame's start.
inline std::string PeerSceneScript(const std::string& text = "") {
    return ";$V2000G200S1280,720\n*define\ngame\n*start\n"
           "bg \"bg.png\",1\n"
           "lsp 1,\":a;chara.png\",0,0,128\n"
           "print 1\n" +
           (text.empty() ? std::string() : "!s0\n" + text + "\n") +
           "resettimer\n"
           "mov %3,0\n"
           "*loop\n"
           "gettimer %0\n"
           "mod %0,4000\n"
           "if %0<2000 mov %1,%0*880/2000\n"
           "if %0>=2000 mov %1,(4000-%0)*880/2000\n"
           "amsp 1,%1,0\n"
           "print 1\n"
           "inc %3\n"
           "mov %4,%3*50/3\n"
           "waittimer %4\n"
           "goto *loop\n";
}

} // namespace peer_scene
