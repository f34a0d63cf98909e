#include "stage/StageRenderer.h"

#include <memory>

#include "render/gl/GpuRenderer.h"
#include "render/software/GdiRenderer.h"

RendererPtr CreateGpuRenderer(IRenderWindow* window, std::string& failure) {
    auto gpu = std::make_shared<CGpuRenderer>();
    if (gpu->Initialize(window)) {
        failure = gpu->GetStartFailure();
        return nullptr;
    }
    return gpu;
}

StageRendererChoice::Reason SoftwareRenderForcedBy(const CDynamicVariables& settings) {
    using Reason = StageRendererChoice::Reason;
    CDynamicVariables::StringMap arguments;
    if (!settings.LookupStringMap("ApplicationArguments", arguments) && arguments.count("fsr") != 0)
        return Reason::FORCED_BY_SWITCH;
    return settings.GetBool("ini.ForceSoftwareRender") ? Reason::FORCED_BY_SETTING : Reason::GPU;
}

StageRendererChoice CreateStageRenderer(IRenderWindow* window, StageRendererChoice::Reason forced) {
    StageRendererChoice choice;
    choice.reason = forced;
    if (forced == StageRendererChoice::Reason::GPU) {
        if (RendererPtr gpu = CreateGpuRenderer(window, choice.detail)) {
            choice.detail = std::static_pointer_cast<CGpuRenderer>(gpu)->GetDeviceName();
            choice.renderer = std::move(gpu);
            return choice;
        }
        choice.reason = StageRendererChoice::Reason::GPU_FAILED;
    }
    auto gdi = std::make_shared<CGdiRenderer>();
    // A window without a drawable area leaves an empty buffer; the stage still works on it.
    (void)gdi->Initialize(window);
    choice.renderer = std::move(gdi);
    return choice;
}
