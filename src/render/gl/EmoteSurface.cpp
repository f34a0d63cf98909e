#include "render/gl/EmoteSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Clock.h"
#include "render/gl/GpuRenderer.h"

namespace {

// Larger sides than this cannot be a texture on any driver; a character's bounds beyond it come
// from broken data, and a float that large must not reach an int conversion.
constexpr double kMaxSide = 16384.0;

// The lost-context notice goes to the device it was registered for, while that device is still
// the process's (a test may install another runtime meanwhile).
void MakeProcessDevice(CGpuRenderer& renderer) {
    if (GetEmoteDevice() != nullptr) return;
    EmoteInitParam param;
    param.renderDevice = renderer.GetDevice().get();
    IEmoteDevice* device = GetEmoteRuntime().EmoteCreate(param);
    if (device == nullptr) return;
    SetEmoteDevice(device);
    device->UseRenderTargets(true);
    renderer.AddDeviceListener(device, [device](bool reset) {
        if (!reset && GetEmoteDevice() == device) device->OnDeviceLost();
    });
}

// A whole file from where it stands. True when it cannot be read as one block.
[[nodiscard]] bool ReadAll(CFile& file, std::vector<uint8_t>& bytes) {
    const int64_t size = file.GetSize();
    if (size < 0 || size > std::numeric_limits<uint32_t>::max()) return true;
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t n = file.Read(bytes.data() + done, bytes.size() - done);
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    return false;
}

// The character's bounds from its profile, as width and height. True without usable bounds.
[[nodiscard]] bool ProfileSize(const IEmotePlayer& player, double& width, double& height) {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    const uint32_t count = player.countCharaProfiles();
    for (uint32_t i = 0; i < count; ++i) {
        const char* label = player.getCharaProfileLabelAt(i);
        if (label == nullptr) continue;
        double* edge = std::strcmp(label, "boundsLeft") == 0     ? &left
                       : std::strcmp(label, "boundsTop") == 0    ? &top
                       : std::strcmp(label, "boundsRight") == 0  ? &right
                       : std::strcmp(label, "boundsBottom") == 0 ? &bottom
                                                                 : nullptr;
        if (edge) *edge = player.getCharaProfile(label);
    }
    width = right - left + 1.0;
    height = bottom - top + 1.0;
    return !(width > 0.0 && height > 0.0);
}

} // namespace

CEmoteSurface::CEmoteSurface(std::shared_ptr<CGpuRenderer> gpu)
    : CGpuSurface(gpu->GetDevice()), renderer(std::move(gpu)) {
    MakeProcessDevice(*renderer);
}

CEmoteSurface::~CEmoteSurface() { ReleasePlayer(); }

void CEmoteSurface::ReleasePlayer() {
    if (handle->player) handle->player->release();
    // Script objects that still share the handle now find no player.
    handle->player = nullptr;
    handle = std::make_shared<EmotePlayerHandle>();
}

std::shared_ptr<CEmoteSurface> CEmoteSurface::Clone(bool withPlayer) const {
    auto copy = std::make_shared<CEmoteSurface>(renderer);
    if (!withPlayer || handle->player == nullptr) return copy;
    if (copy->Create(width, height, format, flags)) return copy;
    copy->handle->player = handle->player->clone();
    copy->autoAdvance = autoAdvance;
    copy->lastRenderTime = lastRenderTime;
    return copy;
}

bool CEmoteSurface::Load(const std::vector<FilePtr>& files, int wantedWidth, int wantedHeight, bool advance) {
    ReleasePlayer();
    IEmoteDevice* device = GetEmoteDevice();
    if (device == nullptr) return true;
    std::vector<std::vector<uint8_t>> contents(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == nullptr || ReadAll(*files[i], contents[i])) return true;
    std::vector<const uint8_t*> blocks;
    std::vector<uint32_t> sizes;
    for (const auto& bytes : contents) {
        blocks.push_back(bytes.data());
        sizes.push_back(static_cast<uint32_t>(bytes.size()));
    }
    handle->player = device->CreatePlayer(static_cast<uint32_t>(blocks.size()), blocks.data(), sizes.data());
    IEmotePlayer* player = handle->player;
    if (player == nullptr) return true;

    double sideX = wantedWidth, sideY = wantedHeight;
    if (wantedWidth == 0 || wantedHeight == 0) {
        if (!ProfileSize(*player, sideX, sideY)) {
            sideX = std::ceil(sideX);
            sideY = std::ceil(sideY);
        } else {
            sideX = renderer->GetWidth();
            sideY = renderer->GetHeight();
        }
    }
    ReleaseDeviceObjects();
    // OpenGL 3.3 takes textures of any size, so the target is exactly the character's size.
    if (!(sideX >= 1.0 && sideY >= 1.0 && sideX <= kMaxSide && sideY <= kMaxSide) ||
        Create(static_cast<int>(sideX), static_cast<int>(sideY), SURFACE_ARGB32, SURFACE_RENDER_TARGET) ||
        GetFramebuffer() == 0) {
        ReleasePlayer();
        return true;
    }
    autoAdvance = advance;
    player->show();
    return false;
}

void CEmoteSurface::Render() {
    IEmotePlayer* player = handle->player;
    IEmoteDevice* device = GetEmoteDevice();
    if (player == nullptr || device == nullptr) return;
    if (autoAdvance) {
        const uint64_t now = GetTimeMs();
        // A long pause (a stall, a hidden window) must not make the character jump ahead.
        const uint64_t elapsed = lastRenderTime == 0 ? 0 : std::min<uint64_t>(now - lastRenderTime, 1000);
        player->progress(static_cast<float>(elapsed) * 0.06f);
        lastRenderTime = now;
    }
    ISurface* const previous = renderer->GetRenderTarget();
    renderer->SetRenderTarget(this);
    const uint32_t framebuffer = GetFramebuffer();
    if (framebuffer != 0) {
        renderer->Clear();
        EmoteRenderTarget target;
        // The layer samples the target itself, never an older copy of it.
        InvalidateBackCopy();
        target.texture = GetTexture();
        target.framebuffer = framebuffer;
        target.width = width;
        target.height = height;
        MakeEmoteCamera(width, height, target);
        device->SetRenderTarget(target);
        player->render();
    }
    renderer->SetRenderTarget(previous);
}
