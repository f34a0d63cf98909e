#include "stage/StageRenderer.h"

#include <memory>

#include "render/gl/GpuRenderer.h"
#include "render/software/GdiRenderer.h"

RendererPtr CreateGpuRenderer(IRenderWindow* window) {
    auto gpu = std::make_shared<CGpuRenderer>();
    if (gpu->Initialize(window)) return nullptr;
    return gpu;
}

bool IsSoftwareRenderForced(const CDynamicVariables& settings) {
    CDynamicVariables::StringMap arguments;
    if (!settings.LookupStringMap("ApplicationArguments", arguments) && arguments.count("fsr") != 0)
        return true;
    return settings.GetBool("ini.ForceSoftwareRender");
}

RendererPtr CreateStageRenderer(IRenderWindow* window, bool forceSoftware, bool& software) {
    software = false;
    if (!forceSoftware) {
        if (RendererPtr gpu = CreateGpuRenderer(window)) return gpu;
    }
    auto gdi = std::make_shared<CGdiRenderer>();
    // A window without a drawable area leaves an empty buffer; the stage still works on it.
    (void)gdi->Initialize(window);
    software = true;
    return gdi;
}
