#include "platform/sdl/SdlGlContext.h"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <link.h>

#include <cstring>

void PinOpenGlLibraries() {
    // Again at every call: a driver may come with the context rather than the window.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name == nullptr || *name == '\0') return 0;
            for (const char* part : {"libEGL", "libGL", "libglapi", "_dri.so", "libgallium"}) {
                // RTLD_NOLOAD takes only what is loaded already; the handle is kept for good.
                if (std::strstr(name, part) != nullptr) {
                    (void)dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
                    break;
                }
            }
            return 0;
        },
        nullptr);
}

namespace {

SDL_GLContext MakeContext(SDL_Window* window, bool robust) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, robust ? SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION,
                        robust ? SDL_GL_CONTEXT_RESET_LOSE_CONTEXT : SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    return SDL_GL_CreateContext(window);
}

// A context that says it is 3.3 or later and has no compatibility profile.
bool IsCore33() {
    if (epoxy_gl_version() < 33 || !epoxy_is_desktop_gl()) return false;
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

enum class ResetQuery { NONE, CORE, ARB };

ResetQuery FindResetQuery() {
    if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness")) return ResetQuery::CORE;
    if (epoxy_has_gl_extension("GL_ARB_robustness")) return ResetQuery::ARB;
    return ResetQuery::NONE;
}

} // namespace

std::unique_ptr<CSdlGlContext> CSdlGlContext::Create(SDL_Window* window, std::weak_ptr<void> windowAlive,
                                                     std::string& failure) {
    if (window == nullptr || windowAlive.expired()) {
        failure = "ウィンドウがもうありません";
        return nullptr;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        // The window says why when it tried; a driver without OpenGL never lets it try.
        if (failure.empty()) {
            const char* driver = SDL_GetCurrentVideoDriver();
            failure = std::string("SDL のビデオドライバー \"") + (driver ? driver : "") +
                      "\" は OpenGL なしでウィンドウを作りました";
        }
        return nullptr;
    }
    bool robust = true;
    SDL_GLContext context = MakeContext(window, true);
    if (context == nullptr) {
        robust = false;
        context = MakeContext(window, false);
    }
    if (context == nullptr) {
        failure =
            std::string("SDL は OpenGL 3.3 コアプロファイルのコンテキストを作れません: ") + SDL_GetError();
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        failure = std::string("SDL は OpenGL のコンテキストを使い始められません: ") + SDL_GetError();
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    if (!IsCore33()) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        failure = std::string("ドライバーの OpenGL は ") + (version ? version : "版の分からないもの") +
                  " で、コアプロファイルの 3.3 以上ではありません";
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    failure.clear();
    PinOpenGlLibraries();
    // Only a context made robust hears of resets.
    const ResetQuery query = robust ? FindResetQuery() : ResetQuery::NONE;
    // Frames are shown at the display's pace, as a windowed swap chain does.
    SDL_GL_SetSwapInterval(1);
    return std::unique_ptr<CSdlGlContext>(
        new CSdlGlContext(window, std::move(windowAlive), context, static_cast<int>(query)));
}

CSdlGlContext::CSdlGlContext(SDL_Window* window, std::weak_ptr<void> windowAlive, void* context,
                             int resetQuery)
    : window(window), windowAlive(std::move(windowAlive)), context(context), resetQuery(resetQuery) {}

CSdlGlContext::~CSdlGlContext() {
    // A context whose window is gone went with it (SDL destroys the window's surface, not
    // the context, but the context can no longer be made current to release anything).
    if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
}

bool CSdlGlContext::MakeCurrent() {
    if (IsLost()) return true;
    if (SDL_GL_GetCurrentContext() == context && SDL_GL_GetCurrentWindow() == window) return false;
    return SDL_GL_MakeCurrent(window, context) != 0;
}

void CSdlGlContext::SwapBuffers() {
    if (!windowAlive.expired()) SDL_GL_SwapWindow(window);
}

void CSdlGlContext::GetDrawableSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (!windowAlive.expired()) SDL_GL_GetDrawableSize(window, &width, &height);
}

bool CSdlGlContext::IsLost() {
    if (lost) return true;
    if (windowAlive.expired()) {
        lost = true;
    } else if (resetQuery != 0 && SDL_GL_GetCurrentContext() == context) {
        const GLenum status = resetQuery == static_cast<int>(ResetQuery::ARB) ? glGetGraphicsResetStatusARB()
                                                                              : glGetGraphicsResetStatus();
        lost = status != GL_NO_ERROR;
    }
    return lost;
}
