/*
 * Makes a hidden SDL window, asking for OpenGL first and falling back to a plain one, and passes
 * presents, sizes and OpenGL contexts to a CSdlRenderWindow built on it. The constructor starts
 * SDL video, Open and Close make and destroy the window with its view, Reopen runs them again, and
 * the destructor stops video only when the constructor started it.
 */
#include "platform/sdl/SdlHeadlessWindow.h"

#include <SDL.h>

#include "platform/sdl/SdlGlContext.h"
#include "platform/sdl/SdlRenderWindow.h"
#include "platform/sdl/SdlStart.h"

CSdlHeadlessWindow::CSdlHeadlessWindow(int width, int height) : width(width), height(height) {
    // StartSdlSubsystem returns true on failure, hence the negation.
    videoStarted = !StartSdlSubsystem(SDL_INIT_VIDEO);
    if (!videoStarted) {
        failure = std::string("SDL がビデオを開始できません: ") + SDL_GetError();
        return;
    }
    Open();
}

CSdlHeadlessWindow::~CSdlHeadlessWindow() {
    Close();
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CSdlHeadlessWindow::Open() {
    window = SDL_CreateWindow("Orvante", 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (window != nullptr) PinOpenGlLibraries();
    std::string glFailure;
    if (window == nullptr) {
        glFailure = std::string("SDL は OpenGL のウィンドウを作れません: ") + SDL_GetError();
        // The plain window still takes software presents; glFailure keeps the OpenGL reason so
        // GetGlFailure can report it.
        window = SDL_CreateWindow("Orvante", 0, 0, width, height, SDL_WINDOW_HIDDEN);
    }
    if (window == nullptr) {
        failure = std::string("SDL はウィンドウを開けません: ") + SDL_GetError();
        return;
    }
    view = std::make_unique<CSdlRenderWindow>(window, std::move(glFailure));
}

void CSdlHeadlessWindow::Close() {
    // The view goes first because it holds the window's pointer.
    view.reset();
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
}

bool CSdlHeadlessWindow::Reopen() {
    Close();
    if (videoStarted) Open();
    return window == nullptr;
}

bool CSdlHeadlessWindow::Resize(int newWidth, int newHeight) {
    if (window == nullptr || newWidth <= 0 || newHeight <= 0) return true;
    SDL_SetWindowSize(window, newWidth, newHeight);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // SDL may not grant the size: asking 800x600 and getting 640x480 fails and keeps the old width
    // and height.
    if (w != newWidth || h != newHeight) return true;
    width = newWidth;
    height = newHeight;
    return false;
}

bool CSdlHeadlessWindow::GetClientSize(int& outWidth, int& outHeight) {
    if (!view) {
        outWidth = 0;
        outHeight = 0;
        return true;
    }
    return view->GetClientSize(outWidth, outHeight);
}

void CSdlHeadlessWindow::PresentPixels(const uint8_t* pixels, int pitch, int presentWidth, int presentHeight,
                                       const std::vector<TRect<int>>& rects) {
    if (view) view->PresentPixels(pixels, pitch, presentWidth, presentHeight, rects);
}

std::unique_ptr<IGlContext> CSdlHeadlessWindow::CreateGlContext() {
    return view ? view->CreateGlContext() : nullptr;
}

// With no view, no window opened, so the window's own failure is the answer.
std::string CSdlHeadlessWindow::GetGlFailure() { return view ? view->GetGlFailure() : failure; }
