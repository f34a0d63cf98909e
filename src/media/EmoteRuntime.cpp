#include "media/EmoteRuntime.h"

#include <utility>

namespace {

// The stand-in when there is no runtime: it never makes a device, so characters load as
// failures and draw nothing.
class CAbsentEmoteRuntime : public IEmoteRuntime {
public:
    IEmoteDevice* EmoteCreate(const EmoteInitParam&) override { return nullptr; }
};

CAbsentEmoteRuntime absentRuntime;
IEmoteRuntime* installedRuntime = nullptr;
IEmoteDevice* processDevice = nullptr;
EmoteRuntimeSource runtimeSource;
IEmoteRuntime* sourcedRuntime = nullptr;
// Once only: a source that gave nothing (a refused library) is not tried again at every
// character, nor does its log line repeat.
bool sourceAsked = false;

} // namespace

IEmoteRuntime& GetEmoteRuntime() {
    if (installedRuntime) return *installedRuntime;
    if (!sourceAsked && runtimeSource) {
        sourceAsked = true;
        sourcedRuntime = runtimeSource();
    }
    return sourcedRuntime ? *sourcedRuntime : absentRuntime;
}

void SetEmoteRuntime(IEmoteRuntime* runtime) {
    installedRuntime = runtime;
    processDevice = nullptr;
}

void SetEmoteRuntimeSource(EmoteRuntimeSource source) {
    // Nothing may point into the previous source's runtime by the time the source lets it go.
    // An installed runtime made the device, if any, while it is installed.
    sourcedRuntime = nullptr;
    if (installedRuntime == nullptr) processDevice = nullptr;
    sourceAsked = false;
    EmoteRuntimeSource previous = std::exchange(runtimeSource, std::move(source));
}

IEmoteDevice* GetEmoteDevice() { return processDevice; }

void SetEmoteDevice(IEmoteDevice* device) { processDevice = device; }

// The eye sits height / 2 in front of the model's plane, so a 90-degree vertical field of view
// shows exactly `height` model units at the plane: one unit per pixel. Row 0 of the renderer's
// targets lies at the bottom of clip space, hence y is not turned over as a window would need.
void MakeEmoteCamera(int width, int height, EmoteRenderTarget& target) {
    for (float& v : target.view)
        v = 0.0f;
    for (float& v : target.projection)
        v = 0.0f;
    const float h = static_cast<float>(height);
    target.view[0] = target.view[5] = target.view[10] = target.view[15] = 1.0f;
    target.view[14] = h / 2.0f; // row 4, column 3: the move away from the eye
    target.projection[0] = width > 0 ? h / static_cast<float>(width) : 0.0f;
    target.projection[5] = 1.0f;
    target.projection[10] = 1.0f;
    target.projection[11] = 1.0f; // w = the distance from the eye
}
