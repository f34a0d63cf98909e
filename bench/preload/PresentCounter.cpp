// A library preloaded into a program under measurement (LD_PRELOAD) that counts the frames the
// program hands to the display through SDL, whatever engine it is: SDL 2's window-surface,
// renderer and OpenGL presents, and SDL 1.2's rectangle updates, flips and OpenGL swaps. The
// count lives in the first eight bytes of the file named by PRESENT_COUNTER_FILE, which the
// measuring program maps too, so that it can read the count while the program runs. A present
// that calls another of these functions inside SDL counts once; an update of no rectangles
// counts as no frame.
//
// When the file is as large as a PresentLog (../PresentLog.h), the first presents are also
// recorded: the time right after the real present returned, and the count of near-white
// pixels of the picture presented (SDL 2's window surface, SDL 1.2's screen surface, or an
// OpenGL frame's back buffer). A surface's pixels are counted after the time is taken, so the
// count delays only the presents after it; an OpenGL frame is read back before its swap (the
// back buffer is undefined after it), which delays that present by the read. OpenGL swaps are counted apart
// as well, and the first one asks the context current through GLX for its renderer's name, so that a
// measurement can tell which renderer really drew its frames.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../PresentLog.h"

namespace {

struct Shared {
    std::atomic<uint64_t>* counter = nullptr;
    PresentLog* log = nullptr; // null when the file holds only the count
};

Shared Open() {
    Shared shared;
    const char* path = std::getenv("PRESENT_COUNTER_FILE");
    if (path == nullptr || *path == '\0') return shared;
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return shared;
    struct stat info {};
    const bool large = fstat(fd, &info) == 0 && size_t(info.st_size) >= sizeof(PresentLog);
    const size_t size = large ? sizeof(PresentLog) : sizeof(uint64_t);
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return shared;
    shared.counter = static_cast<std::atomic<uint64_t>*>(map);
    if (large) shared.log = static_cast<PresentLog*>(map);
    return shared;
}

const Shared& Counter() {
    static const Shared shared = Open();
    return shared;
}

// The leading fields of SDL 2's and SDL 1.2's surfaces and pixel formats, as their ABIs fix them.
struct Sdl2Format {
    uint32_t format;
    void* palette;
    uint8_t bitsPerPixel;
    uint8_t bytesPerPixel;
};
struct Sdl2Surface {
    uint32_t flags;
    Sdl2Format* format;
    int w, h;
    int pitch;
    void* pixels;
};
struct Sdl12Format {
    void* palette;
    uint8_t bitsPerPixel;
    uint8_t bytesPerPixel;
};
struct Sdl12Surface {
    uint32_t flags;
    Sdl12Format* format;
    int w, h;
    uint16_t pitch;
    void* pixels;
};

uint64_t CountLight(const void* pixels, int w, int h, int pitch, int bytesPerPixel) {
    if (pixels == nullptr || bytesPerPixel != 4 || w <= 0 || h <= 0) return 0;
    uint64_t light = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 4;
            light += (p[0] >= 0xF0) + (p[1] >= 0xF0) + (p[2] >= 0xF0) + (p[3] >= 0xF0) >= 3;
        }
    }
    return light;
}

uint64_t Nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

thread_local int depth = 0;

// Counts the outermost present of a call chain when it shows something; Done records it.
class Present {
public:
    explicit Present(bool shows) : outer(depth++ == 0 && shows) {}
    ~Present() { --depth; }
    Present(const Present&) = delete;
    Present& operator=(const Present&) = delete;

    bool Outer() const { return outer; }

    // After the real present: counts it and, for the first ones, records it. `light` is asked
    // only when a record is kept.
    template <class CountPixels> void Done(CountPixels light) {
        const Shared& shared = Counter();
        if (!outer || shared.counter == nullptr) return;
        const uint64_t monotonic = Nanoseconds(CLOCK_MONOTONIC);
        const uint64_t cpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
        const uint64_t index = shared.counter->fetch_add(1, std::memory_order_acq_rel);
        if (shared.log == nullptr || index >= uint64_t(kPresentRecords)) return;
        PresentRecord& record = shared.log->records[index];
        record.monotonicNs = monotonic;
        record.cpuNs = cpu;
        record.lightPixels = light();
    }

private:
    bool outer;
};

template <class Function> Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

uint64_t LightOfWindow(void* window) {
    static auto* const surfaceOf = Next<Sdl2Surface*(void*)>("SDL_GetWindowSurface");
    const Sdl2Surface* s = surfaceOf != nullptr ? surfaceOf(window) : nullptr;
    return s == nullptr ? 0 : CountLight(s->pixels, s->w, s->h, s->pitch, s->format->bytesPerPixel);
}

uint64_t LightOfScreen(void* screen) {
    const auto* s = static_cast<const Sdl12Surface*>(screen);
    return s == nullptr ? 0 : CountLight(s->pixels, s->w, s->h, s->pitch, s->format->bytesPerPixel);
}

uint64_t None() { return 0; }

// The near-white pixels of the OpenGL frame about to be swapped, read from the back buffer of
// the window's framebuffer with the context's own functions; 0 when none are to be had.
uint64_t LightOfGlFrame() {
    using GetInteger = void (*)(unsigned, int*);
    using Bind = void (*)(unsigned, unsigned);
    using ReadBuffer = void (*)(unsigned);
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (gl == nullptr) return 0;
    auto* getInteger = reinterpret_cast<GetInteger>(dlsym(gl, "glGetIntegerv"));
    auto* bind = reinterpret_cast<Bind>(dlsym(gl, "glBindFramebuffer"));
    auto* readBuffer = reinterpret_cast<ReadBuffer>(dlsym(gl, "glReadBuffer"));
    auto* readPixels = reinterpret_cast<ReadPixels>(dlsym(gl, "glReadPixels"));
    uint64_t light = 0;
    if (getInteger != nullptr && bind != nullptr && readBuffer != nullptr && readPixels != nullptr) {
        int viewport[4] = {};
        int framebuffer = 0;
        int buffer = 0;
        int pack = 0;
        getInteger(0x0BA2, viewport);     // GL_VIEWPORT
        getInteger(0x8CAA, &framebuffer); // GL_READ_FRAMEBUFFER_BINDING
        getInteger(0x88ED, &pack);        // GL_PIXEL_PACK_BUFFER_BINDING
        bind(0x8CA8, 0);                  // GL_READ_FRAMEBUFFER
        bind(0x88EB, 0);                  // GL_PIXEL_PACK_BUFFER
        getInteger(0x0C02, &buffer);      // GL_READ_BUFFER
        readBuffer(0x0405);               // GL_BACK
        const int w = viewport[2];
        const int h = viewport[3];
        if (w > 0 && h > 0) {
            auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
            if (pixels != nullptr) {
                readPixels(0, 0, w, h, 0x1908, 0x1401, pixels); // GL_RGBA, GL_UNSIGNED_BYTE
                light = CountLight(pixels, w, h, w * 4, 4);
                std::free(pixels);
            }
        }
        readBuffer(unsigned(buffer));
        bind(0x88EB, unsigned(pack));
        bind(0x8CA8, unsigned(framebuffer));
    }
    dlclose(gl);
    return light;
}

// Whether the next present gets a record.
bool NextIsRecorded() {
    const Shared& shared = Counter();
    return shared.log != nullptr &&
           shared.counter->load(std::memory_order_acquire) < uint64_t(kPresentRecords);
}

// Before an OpenGL swap, while the program's context is current. The library that SDL loaded
// for GLX is asked, not loaded anew: a program drawing through EGL or not at all has none.
void NoteGlSwap() {
    PresentLog* log = Counter().log;
    if (log == nullptr) return;
    if (log->glSwaps.fetch_add(1, std::memory_order_acq_rel) != 0 && log->glRenderer[0] != '\0') return;
    const char* renderer = nullptr;
    const char* version = nullptr;
    if (void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        auto* current = reinterpret_cast<void* (*)()>(dlsym(gl, "glXGetCurrentContext"));
        auto* text = reinterpret_cast<const char* (*)(unsigned)>(dlsym(gl, "glGetString"));
        if (current != nullptr && text != nullptr && current() != nullptr) {
            renderer = text(0x1F01); // GL_RENDERER
            version = text(0x1F02);  // GL_VERSION
        }
        dlclose(gl);
    }
    if (renderer == nullptr)
        std::snprintf(log->glRenderer, sizeof log->glRenderer, "no GLX context");
    else
        std::snprintf(log->glRenderer, sizeof log->glRenderer, "%s, %s", renderer,
                      version != nullptr ? version : "no version");
}

} // namespace

extern "C" {

// SDL 2
int SDL_UpdateWindowSurface(void* window) {
    static auto* const real = Next<int(void*)>("SDL_UpdateWindowSurface");
    Present present(true);
    const int result = real != nullptr ? real(window) : -1;
    present.Done([window] { return LightOfWindow(window); });
    return result;
}
int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count) {
    static auto* const real = Next<int(void*, const void*, int)>("SDL_UpdateWindowSurfaceRects");
    Present present(count > 0);
    const int result = real != nullptr ? real(window, rects, count) : -1;
    present.Done([window] { return LightOfWindow(window); });
    return result;
}
void SDL_RenderPresent(void* renderer) {
    static auto* const real = Next<void(void*)>("SDL_RenderPresent");
    Present present(true);
    if (real != nullptr) real(renderer);
    present.Done(None);
}
void SDL_GL_SwapWindow(void* window) {
    static auto* const real = Next<void(void*)>("SDL_GL_SwapWindow");
    Present present(true);
    if (present.Outer()) NoteGlSwap();
    const uint64_t light = present.Outer() && NextIsRecorded() ? LightOfGlFrame() : 0;
    if (real != nullptr) real(window);
    present.Done([light] { return light; });
}

// SDL 1.2
void SDL_UpdateRects(void* screen, int count, void* rects) {
    static auto* const real = Next<void(void*, int, void*)>("SDL_UpdateRects");
    Present present(count > 0);
    if (real != nullptr) real(screen, count, rects);
    present.Done([screen] { return LightOfScreen(screen); });
}
void SDL_UpdateRect(void* screen, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    static auto* const real = Next<void(void*, int32_t, int32_t, uint32_t, uint32_t)>("SDL_UpdateRect");
    // A zero width or height means the whole width or height of the screen.
    Present present(true);
    if (real != nullptr) real(screen, x, y, w, h);
    present.Done([screen] { return LightOfScreen(screen); });
}
int SDL_Flip(void* screen) {
    static auto* const real = Next<int(void*)>("SDL_Flip");
    Present present(true);
    const int result = real != nullptr ? real(screen) : -1;
    present.Done([screen] { return LightOfScreen(screen); });
    return result;
}
void SDL_GL_SwapBuffers() {
    static auto* const real = Next<void()>("SDL_GL_SwapBuffers");
    Present present(true);
    if (real != nullptr) real();
    present.Done(None);
}
}
