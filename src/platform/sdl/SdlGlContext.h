#pragma once

#include <memory>
#include <string>

#include "media/GlContext.h"

struct SDL_Window;

// Keeps the libraries of OpenGL that are loaded (the dispatch libraries, the vendor's, its
// driver) loaded until the process ends. SDL unloads them with its video, and the driver with
// its display; nothing is gained by that, and what they allocated for the process then lies
// unreachable in freed libraries, which the leak checker of the sanitized build reports as
// lost. Called once a window for OpenGL exists.
void PinOpenGlLibraries();

// An OpenGL 3.3 core context on an SDL window (made with SDL_WINDOW_OPENGL), through SDL_GL_*.
// Robust contexts are asked for first, so that a driver reset can be seen; plain ones where
// the driver has none. The window is owned elsewhere: `windowAlive` expires with it, and the
// context then counts as lost and does nothing. Main thread only (see GlContext.h).
class CSdlGlContext : public IGlContext {
public:
    // Null when no 3.3 core context can be made on the window; `failure` then says why.
    static std::unique_ptr<CSdlGlContext> Create(SDL_Window* window, std::weak_ptr<void> windowAlive,
                                                 std::string& failure);
    ~CSdlGlContext() override;
    CSdlGlContext(const CSdlGlContext&) = delete;
    CSdlGlContext& operator=(const CSdlGlContext&) = delete;

    [[nodiscard]] bool MakeCurrent() override;
    void SwapBuffers() override;
    void GetDrawableSize(int& width, int& height) override;
    bool IsLost() override;

private:
    CSdlGlContext(SDL_Window* window, std::weak_ptr<void> windowAlive, void* context, int resetQuery);

    SDL_Window* window;
    std::weak_ptr<void> windowAlive;
    void* context;
    // How the driver reports resets to this context: 0 not at all, 1 by the core query, 2 by
    // the ARB one.
    int resetQuery;
    bool lost = false;
};
