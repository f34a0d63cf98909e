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
        NO_GPU,            // the machine has no GPU, so the window was made without OpenGL
        SOFTWARE_GL,       // OpenGL started, but draws in software; `detail` names it
    };
    RendererPtr renderer;
    Reason reason = Reason::GPU_FAILED;
    std::string detail;
    // "-fgr" on the command line: OpenGL even where it draws in software.
    bool gpuForced = false;

    bool IsSoftware() const { return reason != Reason::GPU; }
};

// The GPU renderer started on the window, or null when it cannot start there (no OpenGL 3.3
// core context, no client area), with `failure` saying why; the stage then draws in software.
RendererPtr CreateGpuRenderer(IRenderWindow* window, std::string& failure);

// Whether the settings force the software renderer, and by what: the switch "fsr" on the
// command line or "ini.ForceSoftwareRender". GPU when they do not.
StageRendererChoice::Reason SoftwareRenderForcedBy(const CDynamicVariables& settings);

// Whether the switch "fgr" on the command line forces OpenGL, wherever it draws; forcing the
// software renderer wins over it.
bool GpuRenderForced(const CDynamicVariables& settings);

// Whether "-fgr" would have OpenGL draw where the software renderer draws for `reason`: only
// where the software renderer was chosen by default, for want of a GPU or over OpenGL's own
// software rasteriser. Not where it was forced (which wins over "-fgr"), nor where OpenGL
// cannot start, nor where OpenGL draws already.
bool GpuSwitchWouldDraw(StageRendererChoice::Reason reason);

// Whether the game's window is to be made for OpenGL: not when the software renderer is forced,
// always when OpenGL is, and otherwise when the machine has a GPU or the window's client area
// is not the game screen's size ("ini.Width" x "ini.Height"), which only OpenGL scales. Without
// a GPU, OpenGL could only draw in software, slower than the software renderer, and merely
// loading it costs tens of megabytes and a tenth of a second.
bool StageWantsOpenGlWindow(const CDynamicVariables& settings, bool machineHasGpu, int clientWidth,
                            int clientHeight);

// Whether the software renderer can show the game: it draws the game screen ("ini.Width" x
// "ini.Height") one to one, so the window's client area must be that size.
bool SoftwareRendererFits(const CDynamicVariables& settings, int clientWidth, int clientHeight);

// Whether an OpenGL device name (GL_RENDERER) is one of Mesa's software rasterisers.
bool IsSoftwareRasterizer(const std::string& deviceName);

// The stage's renderer: the GPU one unless forced off (`forced` is not GPU), unable to start,
// withheld by a window made without OpenGL for want of a GPU, or drawing in software itself
// where the software renderer can show the game as well (`softwareFits`: the window is the
// game screen's size) and OpenGL is not forced (`gpuForced`); else the software renderer on
// the window (its start-up result is not acted on).
StageRendererChoice CreateStageRenderer(IRenderWindow* window, StageRendererChoice::Reason forced,
                                        bool gpuForced = false, bool softwareFits = true);
