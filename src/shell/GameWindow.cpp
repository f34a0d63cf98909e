/*
 * Creates the game window, then creates it again at the largest client size of the requested
 * aspect ratio that fits the desktop less the window frame, centred along the spare axis.
 * ToggleFullscreen switches between full screen and the position, size and style kept from Create.
 * While the aspect lock is on, OnMessage rewrites each proposed sizing rectangle so the client
 * keeps aspectRatio, and sizingByHeight carries which side decided one step into the next.
 */
#include "shell/GameWindow.h"

#include <cmath>

bool CGameWindow::Create(int newX, int newY, int newClientWidth, int newClientHeight,
                         const std::string& newClassName, const std::string& title, uint32_t newStyle,
                         int newShowCommand, CWindow* newParent) {
    if (!CWindow::Create(newX, newY, newClientWidth, newClientHeight, newClassName, title, newStyle,
                         newShowCommand, newParent))
        return false;
    // Too large (or refused): once more, as large as the desktop allows at the same aspect.
    if (newClientWidth <= 0 || newClientHeight <= 0) return true;
    const int availableWidth = desktop.Width() - frameWidth;
    const int availableHeight = desktop.Height() - frameHeight;
    if (availableWidth <= 0 || availableHeight <= 0) return true;
    // Example: a 1600x900 request on a desktop with 1280x1000 to spare gives a ratio of 1.78
    // against 1.28 for the desktop, so the else branch fits the width: 1280 wide, floor(720.0 +
    // 0.5) = 720 high, centred vertically.
    const float ratio = static_cast<float>(newClientWidth) / static_cast<float>(newClientHeight);
    int width, height;
    if (static_cast<float>(availableWidth) / static_cast<float>(availableHeight) > ratio) {
        height = availableHeight;
        width = static_cast<int>(std::floor(static_cast<float>(availableHeight) * ratio + 0.5f));
        newX = desktop.left + (desktop.Width() - width) / 2;
        newY = desktop.top;
    } else {
        width = availableWidth;
        height = static_cast<int>(std::floor(static_cast<float>(availableWidth) / ratio + 0.5f));
        newX = desktop.left;
        newY = desktop.top + (desktop.Height() - height) / 2;
    }
    // A very thin ratio can round one side to zero; the window from the first Create is kept then.
    if (width <= 0 || height <= 0) return true;
    return CWindow::Create(newX, newY, width, height, newClassName, title, newStyle, newShowCommand,
                           newParent);
}

bool CGameWindow::ToggleFullscreen() {
    // Returns true, which callers read as failure, when there is no open native window.
    if (!native->IsOpen()) return true;
    if (native->IsMinimized()) native->Restore();
    if (fullscreen) {
        fullscreen = false;
        bool failed = native->SetFullscreen(false);
        native->SetStyle(style);
        // SetGeometry sits before the || so it runs even when leaving full screen failed; the
        // window leaves full screen before its style and geometry are restored.
        failed = native->SetGeometry(x, y, clientWidth, clientHeight) || failed;
        return failed;
    }
    fullscreen = true;
    return native->SetFullscreen(true);
}

bool CGameWindow::OnMessage(WindowMessage& message) {
    // Always returns true, so the message is never claimed; only SIZING with the lock on changes
    // it, by rewriting its rect in place.
    if (message.type == WindowMessageType::SIZING && aspectLock) LockAspect(message);
    return true;
}

void CGameWindow::LockAspect(WindowMessage& message) {
    int fw = 0, fh = 0;
    ComputeFrame(style, fw, fh);
    WindowRect& proposed = message.rect;
    const WindowRect current = native->GetWindowRect();

    // The pair of edges the player moves decides; a corner keeps following the pair that
    // decided the step before.
    bool widthDrives;
    // Example: after a width-led step, dragging the right edge moves right, so width drives; after
    // a height-led step, a corner drag that moves both top and right keeps height driving.
    if (!sizingByHeight)
        widthDrives = proposed.left != current.left || proposed.right != current.right;
    else
        widthDrives = proposed.top == current.top && proposed.bottom == current.bottom;

    const SizingEdge edge = message.edge;
    if (widthDrives) {
        // The client height follows the client width, truncated: 1296 wide with fw 16 and
        // aspectRatio 1.6 gives 800, and the bottom (or, for a top corner, the top) moves so the
        // whole rectangle is 800 + fh high.
        const int height = static_cast<int>(static_cast<float>(proposed.Width() - fw) / aspectRatio);
        switch (edge) {
        case SizingEdge::LEFT:
        case SizingEdge::RIGHT:
        case SizingEdge::BOTTOM_LEFT:
        case SizingEdge::BOTTOM_RIGHT: proposed.bottom = proposed.top + height + fh; break;
        case SizingEdge::TOP_LEFT:
        case SizingEdge::TOP_RIGHT: proposed.top = proposed.bottom - height - fh; break;
        default: break;
        }
        sizingByHeight = false;
    } else {
        const int width = static_cast<int>(static_cast<float>(proposed.Height() - fh) * aspectRatio);
        switch (edge) {
        case SizingEdge::TOP:
        case SizingEdge::TOP_RIGHT:
        case SizingEdge::BOTTOM:
        case SizingEdge::BOTTOM_RIGHT: proposed.right = proposed.left + width + fw; break;
        case SizingEdge::TOP_LEFT:
        case SizingEdge::BOTTOM_LEFT: proposed.left = proposed.right - width - fw; break;
        default: break;
        }
        sizingByHeight = true;
    }
}
