#pragma once

#include "core/DynamicVariables.h"
#include "media/GraphicsRenderer.h"

class IRenderWindow;

// The GPU renderer started on the window, or null when it cannot start there (no OpenGL 3.3
// core context, no client area); the stage then draws in software.
RendererPtr CreateGpuRenderer(IRenderWindow* window);

// Whether the settings force the software renderer: the switch "fsr" on the command line or
// "ini.ForceSoftwareRender".
bool IsSoftwareRenderForced(const CDynamicVariables& settings);

// The stage's renderer: the GPU one unless forced off or unable to start, else the software
// renderer on the window (its start-up result is not acted on). `software` tells which.
RendererPtr CreateStageRenderer(IRenderWindow* window, bool forceSoftware, bool& software);
