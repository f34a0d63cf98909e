#include <algorithm>
#include <cmath>

#include "render/software/Blitters.h"
#include "shell/Dialog.h"
#include "shell/InputBase.h"
#include "stage/Stage.h"

void CStage::UpdateScreenScaling() {
    redrawPending = true;
    RedrawWholeFrame();
    screenMatrix = CMatrix2D();
    screenScale = 1.0f;
    screenOffsetX = 0.0f;
    screenOffsetY = 0.0f;
    CInputBase* target = input != nullptr ? input : GetCurrentInput();
    const int W = renderer->GetWidth();
    const int H = renderer->GetHeight();
    const float sx = gameWidth > 0 ? float(W) / float(gameWidth) : 0.0f;
    const float sy = gameHeight > 0 ? float(H) / float(gameHeight) : 0.0f;
    // A window without area (minimised) or a game without size cannot be fitted: draw
    // unscaled until the next update rather than through a zero or infinite scale.
    if ((sx == 1.0f && sy == 1.0f) || !(sx > 0.0f) || !(sy > 0.0f)) {
        for (LayerPtr& bar : sideBarLayers)
            bar->SetVisible(false);
        if (target != nullptr) {
            target->SetScale(1.0f);
            target->SetOffset(0.0f, 0.0f);
        }
        return;
    }
    const float s = sx == sy ? sy : (sideCut ? std::max(sx, sy) : std::min(sx, sy));
    float inputScale;
    if (sx == sy) {
        inputScale = float(gameHeight) / float(H);
    } else if (s == sx) {
        // The game fills the width: bands above and below.
        screenOffsetY = (float(H) - float(gameHeight) * sx) * 0.5f;
        screenMatrix.Translate(0.0f, screenOffsetY);
        inputScale = float(gameWidth) / float(W);
        if (!sideCut) {
            // Only an unknown format fails.
            (void)sideBarSurface->Create(W, int(std::floor(screenOffsetY + 0.5f)), SURFACE_RGB32, 0);
            sideBarSurface->Lock();
            sideBarSurface->Fill(int(0xFF000000u));
            sideBarLayers[1]->SetLeft(0.0f);
            sideBarLayers[1]->SetTop(float(H - sideBarSurface->GetHeight()));
        }
    } else {
        // The game fills the height: bands left and right.
        screenOffsetX = (float(W) - float(gameWidth) * sy) * 0.5f;
        screenMatrix.Translate(screenOffsetX, 0.0f);
        inputScale = float(gameHeight) / float(H);
        if (!sideCut) {
            (void)sideBarSurface->Create(int(std::floor(screenOffsetX + 0.5f)), H, SURFACE_RGB32, 0);
            sideBarSurface->Lock();
            sideBarSurface->Fill(int(0xFF000000u));
            sideBarLayers[1]->SetLeft(float(W - sideBarSurface->GetWidth()));
            sideBarLayers[1]->SetTop(0.0f);
        }
    }
    screenScale = s;
    screenMatrix.Scale(s, s);

    const bool barsShown = !sideCut && sx != sy;
    for (LayerPtr& bar : sideBarLayers) {
        bar->SetVisible(barsShown);
        // The bar surface was remade in place: the layers must pick up its new size.
        bar->AddChangeFlags(CHANGE_SHAPE);
    }
    if (barsShown && sidePicture) BlitTile(*sideBarSurface, *sidePicture);
    if (target != nullptr) {
        target->SetScale(inputScale);
        target->SetOffset(screenOffsetX, screenOffsetY);
    }
}

SurfacePtr CStage::ScaleScreenshot(int width, int height) {
    if (!screenshot || screenshot->GetWidth() <= 0 || screenshot->GetHeight() <= 0) return nullptr;
    auto result = std::make_shared<CSurface>();
    if (result->Create(width, height, SURFACE_RGB32, 0)) return nullptr;
    // With side cut the offsets are negative: the whole capture is game area, so the source
    // is clamped to the capture instead of reaching past its edges.
    const float x = std::max(0.0f, screenshotOffsetX);
    const float y = std::max(0.0f, screenshotOffsetY);
    const float w = float(screenshot->GetWidth()) - 2.0f * x;
    const float h = float(screenshot->GetHeight()) - 2.0f * y;
    BlitScaledBilinear(width, height, x, y, w, h, 0.0f, 0.0f, *screenshot, *result);
    return result;
}

ScreenPlacement CStage::Placement() const {
    return ScreenPlacement{gameWidth, gameHeight, screenScale, screenOffsetX, screenOffsetY};
}

void CStage::TakeScreenshot() {
    renderer->Capture(screenshot);
    // Where the game picture lies in the capture, for the scaled copy to leave the bars out.
    screenshotOffsetX = screenOffsetX;
    screenshotOffsetY = screenOffsetY;
}

void CStage::SetScreenshot(SurfacePtr picture, float offsetX, float offsetY) {
    screenshot = std::move(picture);
    screenshotOffsetX = offsetX;
    screenshotOffsetY = offsetY;
}
