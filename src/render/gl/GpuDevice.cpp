/*
 * Keeps the bin of GL names waiting for deletion, tagged by context generation and guarded by
 * binMutex so that Discard can run on any thread. BeginGeneration empties the bin and advances the
 * generation when a new context starts. Discard drops names from any older generation. Collect
 * runs on the main thread: it swaps the lists out under the lock, then deletes the names outside
 * it, after drawing any gathered quads that may still use them.
 */
#include "render/gl/GpuDevice.h"

#include <epoxy/gl.h>

void CGpuDevice::BeginGeneration() {
    std::lock_guard<std::mutex> lock(binMutex);
    deadTextures.clear();
    deadFramebuffers.clear();
    generation.fetch_add(1, std::memory_order_acq_rel);
}

void CGpuDevice::Discard(uint32_t ofGeneration, uint32_t texture, uint32_t framebuffer) {
    if (texture == 0 && framebuffer == 0) return;
    std::lock_guard<std::mutex> lock(binMutex);
    // Names of an older context went with it.
    if (ofGeneration != generation.load(std::memory_order_acquire)) return;
    if (texture != 0) deadTextures.push_back(texture);
    if (framebuffer != 0) deadFramebuffers.push_back(framebuffer);
}

void CGpuDevice::Collect() {
    // Without a usable context the names stay queued, until a later Collect or until
    // BeginGeneration empties the bin.
    if (!usable) return;
    std::vector<uint32_t> textures, framebuffers;
    {
        std::lock_guard<std::mutex> lock(binMutex);
        textures.swap(deadTextures);
        framebuffers.swap(deadFramebuffers);
    }
    // Gathered quads may still draw with them.
    if (!framebuffers.empty() || !textures.empty()) FlushDraws();
    if (!framebuffers.empty()) glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    if (!textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
}
