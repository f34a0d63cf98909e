#pragma once

#include <string>

#include "core/DynamicVariables.h"
#include "media/GraphicsRenderer.h"

class IRenderWindow;

// Which renderer the stage draws with, and why: what the start-up log tells a game's author.
struct StageRendererChoice {
    enum class Reason {
        GPU,               // OpenGL started; `detail` names the driver's device and version
        FORCED_BY_SWITCH,  // "-fsr" on the command line
        FORCED_BY_SETTING, // FORCE_SOFTWARE_RENDER=1 in system.ini
        GPU_FAILED,        // OpenGL could not start; `detail` says why
    };
    RendererPtr renderer;
    Reason reason = Reason::GPU_FAILED;
    std::string detail;

    bool IsSoftware() const { return reason != Reason::GPU; }
};

// The GPU renderer started on the window, or null when it cannot start there (no OpenGL 3.3
// core context, no client area), with `failure` saying why; the stage then draws in software.
RendererPtr CreateGpuRenderer(IRenderWindow* window, std::string& failure);

// Whether the settings force the software renderer, and by what: the switch "fsr" on the
// command line or "ini.ForceSoftwareRender". GPU when they do not.
StageRendererChoice::Reason SoftwareRenderForcedBy(const CDynamicVariables& settings);

// The stage's renderer: the GPU one unless forced off (`forced` is not GPU) or unable to
// start, else the software renderer on the window (its start-up result is not acted on).
StageRendererChoice CreateStageRenderer(IRenderWindow* window, StageRendererChoice::Reason forced);
