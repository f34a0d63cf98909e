/*
 * Runs the frame loop: it handles every waiting message before a frame runs, and a quit message's
 * code becomes Run's result.
 */
#include "shell/GameApplication.h"

#include <utility>

CGameApplication::CGameApplication(std::shared_ptr<CFps> fps)
    : fps(fps ? std::move(fps) : std::make_shared<CFps>()) {}

CGameApplication::~CGameApplication() = default;

int CGameApplication::Run() {
    for (;;) {
        WindowMessage message;
        if (PeekMessage(message)) {
            if (message.type == WindowMessageType::QUIT) return message.code;
            DispatchMessage(message);
            continue;
        }
        fps->Tick();
        Update();
        // A late frame is updated but not drawn.
        if (!fps->IsLate()) Render();
    }
}
