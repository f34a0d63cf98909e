#pragma once

// An OpenGL 3.3 core context on a window, as the GPU renderer sees it. The renderer asks the
// window for one (IRenderWindow::CreateGlContext) and owns it; the platform implements it.
//
// Threads: the context is made, made current, used and destroyed on the main thread only.
// No other thread (the surface manager's loader, the decoders, the audio callback) may call
// it or any OpenGL function; work for OpenGL that other threads cause waits for the main
// thread.
//
// Loss: a context can lose its objects (a driver reset, or the window it was made on is gone,
// as when the window is made again). IsLost then stays true; the owner drops the context, asks
// the window for a new one and rebuilds its textures, framebuffers and programs.
class IGlContext {
public:
    virtual ~IGlContext() = default;
    // Makes the context current on the calling (main) thread. True on failure (a lost one).
    [[nodiscard]] virtual bool MakeCurrent() = 0;
    // Shows the default framebuffer's back buffer in the window.
    virtual void SwapBuffers() = 0;
    // The default framebuffer's size in pixels; 0 x 0 once the window is gone.
    virtual void GetDrawableSize(int& width, int& height) = 0;
    // Whether the context's objects are gone for good.
    virtual bool IsLost() = 0;
};
