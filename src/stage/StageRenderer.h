#pragma once

#include "core/DynamicVariables.h"
#include "media/GraphicsRenderer.h"

class IRenderWindow;

// The GPU renderer started on the window, or null when there is none or it cannot start.
// No GPU renderer is built yet, so this is null for now; the stage then draws in software.
RendererPtr CreateGpuRenderer(IRenderWindow* window);

// Whether the settings force the software renderer: the switch "fsr" on the command line or
// "ini.ForceSoftwareRender".
bool IsSoftwareRenderForced(const CDynamicVariables& settings);

// The stage's renderer: the GPU one unless forced off or unable to start, else the software
// renderer on the window (its start-up result is not acted on). `software` tells which.
RendererPtr CreateStageRenderer(IRenderWindow* window, bool forceSoftware, bool& software);
