/*
 * Chooses the renderer the stage draws with, from the command-line switches, the settings, the
 * window's size and the OpenGL device it finds. SoftwareRenderForcedBy, GpuRenderForced and
 * SoftwareRendererFits read the settings. StageWantsOpenGlWindow combines them before the window
 * is made. CreateStageRenderer takes their results once it exists, tries OpenGL, and otherwise
 * falls back to the software renderer, recording a reason for the log.
 */
#include "stage/StageRenderer.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "media/RenderWindow.h"
#include "render/gl/GpuRenderer.h"
#include "render/software/GdiRenderer.h"

RendererPtr CreateGpuRenderer(IRenderWindow* window, std::string& failure) {
    auto gpu = std::make_shared<CGpuRenderer>();
    // A true result from Initialize is taken as failure: the renderer's start-failure text is
    // copied out and null returned.
    if (gpu->Initialize(window)) {
        failure = gpu->GetStartFailure();
        return nullptr;
    }
    return gpu;
}

StageRendererChoice::Reason SoftwareRenderForcedBy(const CDynamicVariables& settings) {
    using Reason = StageRendererChoice::Reason;
    CDynamicVariables::StringMap arguments;
    // LookupStringMap is read as having found the arguments when it returns false; the switch is
    // checked before the setting, so it names the reason when both force software.
    if (!settings.LookupStringMap("ApplicationArguments", arguments) && arguments.count("fsr") != 0)
        return Reason::FORCED_BY_SWITCH;
    return settings.GetBool("ini.ForceSoftwareRender") ? Reason::FORCED_BY_SETTING : Reason::GPU;
}

bool GpuRenderForced(const CDynamicVariables& settings) {
    CDynamicVariables::StringMap arguments;
    return !settings.LookupStringMap("ApplicationArguments", arguments) && arguments.count("fgr") != 0;
}

bool GpuSwitchWouldDraw(StageRendererChoice::Reason reason) {
    using Reason = StageRendererChoice::Reason;
    return reason == Reason::NO_GPU || reason == Reason::SOFTWARE_GL;
}

bool StageWantsOpenGlWindow(const CDynamicVariables& settings, bool machineHasGpu, int clientWidth,
                            int clientHeight) {
    // Forcing software is checked first, so it wins over "fgr".
    if (SoftwareRenderForcedBy(settings) != StageRendererChoice::Reason::GPU) return false;
    if (GpuRenderForced(settings) || machineHasGpu) return true;
    return !SoftwareRendererFits(settings, clientWidth, clientHeight);
}

bool SoftwareRendererFits(const CDynamicVariables& settings, int clientWidth, int clientHeight) {
    // A game without a size of its own takes the window's.
    const int gameWidth = settings.GetInt("ini.Width");
    const int gameHeight = settings.GetInt("ini.Height");
    // Example: with ini.Width 800 and a client width of 1280 this is false; with ini.Width 0 any
    // width passes.
    return (gameWidth == 0 || gameWidth == clientWidth) && (gameHeight == 0 || gameHeight == clientHeight);
}

bool IsSoftwareRasterizer(const std::string& deviceName) {
    std::string name = deviceName;
    // Lowercasing makes the substring match ignore case; the unsigned char parameter keeps
    // tolower's argument in range.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* rasterizer : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.find(rasterizer) != std::string::npos) return true;
    return false;
}

StageRendererChoice CreateStageRenderer(IRenderWindow* window, StageRendererChoice::Reason forced,
                                        bool gpuForced, bool softwareFits) {
    using Reason = StageRendererChoice::Reason;
    StageRendererChoice choice;
    choice.reason = forced;
    // "fgr" counts only when nothing forces software.
    choice.gpuForced = gpuForced && forced == Reason::GPU;
    // A window that withholds OpenGL is not tried at all unless OpenGL is forced.
    if (forced == Reason::GPU && !choice.gpuForced && window != nullptr && window->IsOpenGlWithheld()) {
        choice.reason = Reason::NO_GPU;
    } else if (forced == Reason::GPU) {
        if (RendererPtr gpu = CreateGpuRenderer(window, choice.detail)) {
            // The failure text that CreateGpuRenderer may have left is replaced by the device
            // name.
            choice.detail = std::static_pointer_cast<CGpuRenderer>(gpu)->GetDeviceName();
            // OpenGL is kept when forced, when only it can scale to the window, or when its device
            // is not a software rasteriser.
            if (choice.gpuForced || !softwareFits || !IsSoftwareRasterizer(choice.detail)) {
                choice.renderer = std::move(gpu);
                return choice;
            }
            // The window keeps its OpenGL (its libraries stay loaded), but a frame costs less
            // drawn by the software renderer than by OpenGL's own software rasteriser.
            choice.reason = Reason::SOFTWARE_GL;
        } else {
            choice.reason = Reason::GPU_FAILED;
        }
    }
    // Every path that did not return the GPU renderer ends here.
    auto gdi = std::make_shared<CGdiRenderer>();
    // A window without a drawable area leaves an empty buffer; the stage still works on it.
    (void)gdi->Initialize(window);
    choice.renderer = std::move(gdi);
    return choice;
}
