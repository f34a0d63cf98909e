// A library preloaded into a program under measurement (LD_PRELOAD) that counts the frames the
// program hands to the display through SDL, whatever engine it is: SDL 2's window-surface,
// renderer and OpenGL presents, and SDL 1.2's rectangle updates, flips and OpenGL swaps. The
// count lives in the first eight bytes of the file named by PRESENT_COUNTER_FILE, which the
// measuring program maps too, so that it can read the count while the program runs. A present
// that calls another of these functions inside SDL counts once; an update of no rectangles
// counts as no frame.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<uint64_t>* OpenCounter() {
    const char* path = std::getenv("PRESENT_COUNTER_FILE");
    if (path == nullptr || *path == '\0') return nullptr;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* map = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(map);
}

thread_local int depth = 0;

// Counts the outermost present of a call chain when it shows something.
class Present {
public:
    explicit Present(bool shows) {
        static std::atomic<uint64_t>* const counter = OpenCounter();
        if (depth++ == 0 && shows && counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
    }
    ~Present() { --depth; }
    Present(const Present&) = delete;
    Present& operator=(const Present&) = delete;
};

template <class Function> Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

// SDL 2
int SDL_UpdateWindowSurface(void* window) {
    static auto* const real = Next<int(void*)>("SDL_UpdateWindowSurface");
    const Present present(true);
    return real != nullptr ? real(window) : -1;
}
int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count) {
    static auto* const real = Next<int(void*, const void*, int)>("SDL_UpdateWindowSurfaceRects");
    const Present present(count > 0);
    return real != nullptr ? real(window, rects, count) : -1;
}
void SDL_RenderPresent(void* renderer) {
    static auto* const real = Next<void(void*)>("SDL_RenderPresent");
    const Present present(true);
    if (real != nullptr) real(renderer);
}
void SDL_GL_SwapWindow(void* window) {
    static auto* const real = Next<void(void*)>("SDL_GL_SwapWindow");
    const Present present(true);
    if (real != nullptr) real(window);
}

// SDL 1.2
void SDL_UpdateRects(void* screen, int count, void* rects) {
    static auto* const real = Next<void(void*, int, void*)>("SDL_UpdateRects");
    const Present present(count > 0);
    if (real != nullptr) real(screen, count, rects);
}
void SDL_UpdateRect(void* screen, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    static auto* const real = Next<void(void*, int32_t, int32_t, uint32_t, uint32_t)>("SDL_UpdateRect");
    // A zero width or height means the whole width or height of the screen.
    const Present present(true);
    if (real != nullptr) real(screen, x, y, w, h);
}
int SDL_Flip(void* screen) {
    static auto* const real = Next<int(void*)>("SDL_Flip");
    const Present present(true);
    return real != nullptr ? real(screen) : -1;
}
void SDL_GL_SwapBuffers() {
    static auto* const real = Next<void()>("SDL_GL_SwapBuffers");
    const Present present(true);
    if (real != nullptr) real();
}
}
