#pragma once

// A GPU render target that owns one E-mote player and draws it into itself each time its
// layer is drawn (Render). Load makes the player from the character's data files and sizes the
// target; the player's count is held by the surface and shared with scripts through a handle
// that is cleared when the surface lets the player go.
//
// The process's E-mote device is made by the first surface constructed, from the slot's
// runtime (media/EmoteRuntime.h: in the program, the game folder's runtime library), and hears
// of lost contexts from that surface's renderer.
// With the absent runtime there is no device: Load fails, the surface has no player and
// draws nothing.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/File.h"
#include "media/EmoteRuntime.h"
#include "render/gl/GpuSurface.h"

class CGpuRenderer;

class CEmoteSurface : public CGpuSurface {
public:
    explicit CEmoteSurface(std::shared_ptr<CGpuRenderer> renderer);
    ~CEmoteSurface() override;
    CEmoteSurface(const CEmoteSurface&) = delete;
    CEmoteSurface& operator=(const CEmoteSurface&) = delete;

    // A new surface on the same renderer; with `withPlayer` a target of this one's size with a
    // clone of its player, so that the copy animates on its own.
    std::shared_ptr<CEmoteSurface> Clone(bool withPlayer) const;
    // Makes the player from the whole content of each file (read from its current position)
    // and sizes the target: width x height when both are given, else the character's bounds
    // from its profile, else the renderer's size. True on failure (no device, no player, no
    // target); the surface is then without a player.
    [[nodiscard]] bool Load(const std::vector<FilePtr>& files, int width, int height, bool autoAdvance);
    // Advances the player by the time since the last render (at most one second) when it
    // advances by itself, and draws it into the cleared target. Nothing without a player.
    void Render();
    // Null without a player, or once a script released it for good.
    IEmotePlayer* GetPlayer() const { return handle->player; }
    const EmotePlayerHandlePtr& GetPlayerHandle() const { return handle; }

private:
    void ReleasePlayer();

    std::shared_ptr<CGpuRenderer> renderer;
    EmotePlayerHandlePtr handle = std::make_shared<EmotePlayerHandle>();
    bool autoAdvance = false;
    uint64_t lastRenderTime = 0;
};
