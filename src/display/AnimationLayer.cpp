#include "display/AnimationLayer.h"

#include <algorithm>
#include <iterator>

#include "core/Clock.h"

CAnimationLayer::CAnimationLayer() : CLayer(nullptr) {}

std::shared_ptr<IDisplayObject> CAnimationLayer::Clone(bool copyState) const {
    auto clone = std::make_shared<CAnimationLayer>();
    // The frames themselves are shared, not duplicated.
    if (copyState) *clone = *this;
    return clone;
}

void CAnimationLayer::ResetFrames(const LayerPtr& layer) {
    frames.clear();
    frames[0] = layer;
    changeFlags |= CHANGE_SHAPE;
    startTime = 0;
    currentTime = 0;
    loopCount = -1;
}

void CAnimationLayer::AddFrame(const LayerPtr& layer, uint32_t time) {
    if (time == 0) return;
    frames[time] = layer;
}

bool CAnimationLayer::HasNextFrame() const {
    const auto current = frames.find(currentTime);
    if (current == frames.end()) return false;
    const auto next = std::next(current);
    return next != frames.end() && next->second != nullptr;
}

LayerPtr CAnimationLayer::GetCurrentFrame() const {
    const auto current = frames.find(currentTime);
    return current == frames.end() ? nullptr : current->second;
}

void CAnimationLayer::Advance() {
    const uint64_t now = GetTimeMs();
    if (startTime == 0) startTime = now;
    auto current = frames.find(currentTime);
    if (current == frames.end()) return;
    for (;;) {
        // A clock set back (only tests can do that) counts as no time passed.
        const uint64_t elapsed = now >= startTime ? now - startTime : 0;
        const auto next = std::next(current);
        if (next == frames.end() || elapsed < next->first) return;
        if (next->second) {
            current = next;
            currentTime = current->first;
            changeFlags |= CHANGE_SHAPE;
            continue;
        }
        // The loop point. Every whole cycle that has passed is taken at once (as many as the
        // count allows), so a long pause over a short cycle is no long loop.
        if (loopCount == 0) return;
        const uint64_t cycle = next->first; // > 0: time 0 is never a loop point
        uint64_t cycles = elapsed / cycle;
        if (loopCount > 0) {
            cycles = std::min<uint64_t>(cycles, static_cast<uint64_t>(loopCount));
            loopCount -= static_cast<int>(cycles);
        }
        startTime += cycles * cycle;
        changeFlags |= CHANGE_SHAPE;
        currentTime = 0;
        current = frames.find(0);
        if (current == frames.end()) return;
    }
}

float CAnimationLayer::GetWidth() const {
    const auto first = frames.find(0);
    return first != frames.end() && first->second ? first->second->GetWidth() : 0.0f;
}

float CAnimationLayer::GetHeight() const {
    const auto first = frames.find(0);
    return first != frames.end() && first->second ? first->second->GetHeight() : 0.0f;
}

float CAnimationLayer::GetRight() const {
    const auto first = frames.find(0);
    return first != frames.end() && first->second ? first->second->GetRight() : left;
}

float CAnimationLayer::GetBottom() const {
    const auto first = frames.find(0);
    return first != frames.end() && first->second ? first->second->GetBottom() : top;
}

uint32_t CAnimationLayer::GetChangeFlags() const {
    // The change check is where a still scene notices the next frame; the timeline is state of
    // the animation, not of its observers, so advancing here is intended.
    if (!(changeFlags & CHANGE_SHAPE)) const_cast<CAnimationLayer*>(this)->Advance();
    return changeFlags;
}

void CAnimationLayer::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t) {
    Advance();
    const LayerPtr frame = GetCurrentFrame();
    if (!frame) return;
    frame->ProcessInput(world, alphaNow);
    // The frames are drawn only through this layer, which therefore clears what their passes used.
    frame->ClearChangeFlags();
}

void CAnimationLayer::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    Advance();
    const LayerPtr frame = GetCurrentFrame();
    if (!frame) return;
    frame->Render(world, alphaNow);
    frame->ClearChangeFlags();
}
