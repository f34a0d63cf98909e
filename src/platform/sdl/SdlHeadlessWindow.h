#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/RenderWindow.h"

struct SDL_Window;
class CSdlRenderWindow;

// A hidden window for tests of the renderers, on whatever video driver the environment names
// (SDL_VIDEODRIVER=offscreen draws OpenGL through EGL on Mesa's llvmpipe without a display).
// It offers OpenGL contexts where the driver has OpenGL, and takes the software renderer's
// presents. Main thread only.
class CSdlHeadlessWindow : public IRenderWindow {
public:
    CSdlHeadlessWindow(int width, int height);
    ~CSdlHeadlessWindow() override;
    CSdlHeadlessWindow(const CSdlHeadlessWindow&) = delete;
    CSdlHeadlessWindow& operator=(const CSdlHeadlessWindow&) = delete;

    // Whether the window opened; when not, Failure() says why.
    bool IsOpen() const { return window != nullptr; }
    const std::string& Failure() const { return failure; }

    [[nodiscard]] bool GetClientSize(int& width, int& height) override;
    void PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                       const std::vector<TRect<int>>& rects) override;
    std::unique_ptr<IGlContext> CreateGlContext() override;
    std::string GetGlFailure() override;

    // Closes the window and opens a new one of the same size, as a window made again does:
    // contexts of the old one are lost. True on failure.
    [[nodiscard]] bool Reopen();
    // Gives the open window a new client size in place, as the player's sizing or full screen
    // does: its contexts stay. True on failure.
    [[nodiscard]] bool Resize(int newWidth, int newHeight);

private:
    void Open();
    void Close();

    int width;
    int height;
    bool videoStarted = false;
    SDL_Window* window = nullptr;
    std::unique_ptr<CSdlRenderWindow> view;
    std::string failure;
};
