#pragma once

// What the GPU renderer shares with the surfaces and layers it makes: whether OpenGL may be
// called now, the generation of the context (objects of an older one are gone), the bin of
// object names that wait for the main thread to be deleted, and the way to the renderer's
// quads that are gathered but not yet drawn: whoever changes a texture, or clears, reads or
// deletes what those quads use, has them drawn first (FlushDraws), so that they draw what
// they would have drawn at once.
//
// Threads: Discard may be called from any thread (a surface can go on the surface manager's
// loader thread); everything else, and every OpenGL call, happens on the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class CGpuDevice {
public:
    // Whether the renderer's context is current and alive, so OpenGL may be called (main thread).
    bool IsUsable() const { return usable; }
    void SetUsable(bool on) { usable = on; }

    // Objects made under another generation than this one no longer exist.
    uint32_t GetGeneration() const { return generation.load(std::memory_order_acquire); }
    // A new context: every name handed out so far is void, and the bin is emptied unread.
    void BeginGeneration();

    // Queues a texture and a framebuffer (0 for none) of the given generation for deletion.
    void Discard(uint32_t ofGeneration, uint32_t texture, uint32_t framebuffer);
    // Deletes what was queued under the current generation (main thread, context current).
    void Collect();

    // Draws the renderer's gathered quads now; nothing when there are none (main thread).
    void FlushDraws() {
        if (flushDraws) flushDraws();
    }
    // The renderer's way to draw its gathered quads; empty when it goes.
    void SetDrawFlusher(std::function<void()> flusher) { flushDraws = std::move(flusher); }

private:
    std::function<void()> flushDraws;
    std::atomic<bool> usable{false};
    std::atomic<uint32_t> generation{1};
    std::mutex binMutex;
    std::vector<uint32_t> deadTextures;
    std::vector<uint32_t> deadFramebuffers;
};
