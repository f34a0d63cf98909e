#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "media/GlContext.h"

// What a renderer needs of the window it draws into. The shell's window implements it over
// the platform (an SDL window); tests use an in-memory one that keeps the presented pixels.
class IRenderWindow {
public:
    virtual ~IRenderWindow() = default;
    // The drawable size in pixels; a minimised window is restored first. True when the
    // window has no drawable area.
    [[nodiscard]] virtual bool GetClientSize(int& width, int& height) = 0;
    // Shows 32-bit pixels (B, G, R, x rows of `pitch` bytes) at the window's top-left. With
    // rectangles, only those parts need to reach the screen.
    virtual void PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                               const std::vector<TRect<int>>& rects) = 0;
    // A buffer of the window's own that a renderer may draw frames into, so that showing one
    // copies nothing: width x height pixels as above, in rows of exactly width x 4 bytes. Null
    // when the window has none of that size and layout. It stays valid until this is asked
    // again or the window goes; PresentPixels given it shows it in place. Asked again, the
    // same buffer still holds the last frame's pixels, so a renderer may draw only what
    // changed; a different buffer holds nothing of it.
    virtual uint8_t* GetDrawBuffer(int /*width*/, int /*height*/) { return nullptr; }
    // A new OpenGL 3.3 core context on the window for the caller to own (see GlContext.h), or
    // null where the window cannot have one (no OpenGL, or no window).
    virtual std::unique_ptr<IGlContext> CreateGlContext() { return nullptr; }
    // Why the last CreateGlContext gave null, in words for the log.
    virtual std::string GetGlFailure() { return "ウィンドウに OpenGL がありません"; }
    // Whether the window was made without OpenGL on purpose, because the machine has no GPU for
    // it to draw on: the stage then draws in software without trying OpenGL.
    virtual bool IsOpenGlWithheld() { return false; }
};
