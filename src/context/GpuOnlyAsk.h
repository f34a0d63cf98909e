#pragma once

#include <string>

// What a game can ask of the stage that only the OpenGL renderer does: the software renderer
// draws the layer without the effect or the shader, keeps the window as it is, and makes no
// E-mote character. The engine says so once per run at debug level 2 (IEngineContext::
// TakeGpuOnlyAsk), so that a game maker testing on a machine without a GPU learns why the
// screen differs from what the script asks. Plain data; any thread.
enum class GpuOnlyAsk : int {
    NEGATIVE,
    GRAYSCALE,
    COLOR_MULTIPLY,
    SHADER,
    FULLSCREEN,
    WINDOW_SIZE,
    EMOTE,
    COUNT,
};

// The log line for an ask, in UTF-8. `suggestGpuSwitch`: the line ends by saying what -fgr
// would do, for a software renderer that -fgr would replace by OpenGL (where it was chosen by
// default); forcing software wins over -fgr, and it cannot start an OpenGL that fails.
inline std::string GpuOnlyAskMessage(GpuOnlyAsk ask, bool suggestGpuSwitch) {
    const auto line = [suggestGpuSwitch](std::string what, const char* withSwitch) {
        return suggestGpuSwitch ? what + "-fgr を付けると OpenGL で" + withSwitch + "。" : what;
    };
    // The three effects are layer attributes, named in the line as the script writes them.
    const auto effect = [&line](const char* attribute) {
        return line(std::string("レイヤーの ") + attribute + " はソフトウェアレンダラーでは描かれません。",
                    "描きます");
    };
    switch (ask) {
    case GpuOnlyAsk::NEGATIVE: return effect("negative");
    case GpuOnlyAsk::GRAYSCALE: return effect("grayscale");
    case GpuOnlyAsk::COLOR_MULTIPLY: return effect("colormultiply");
    case GpuOnlyAsk::SHADER: return line("シェーダーはソフトウェアレンダラーでは描かれません。", "描きます");
    case GpuOnlyAsk::FULLSCREEN:
        return line("フルスクリーンはソフトウェアレンダラーでは使えません。", "切り替えます");
    case GpuOnlyAsk::WINDOW_SIZE:
        return line("ソフトウェアレンダラーはウィンドウの大きさに合わせて画面を拡大縮小しません。",
                    "拡大縮小します");
    case GpuOnlyAsk::EMOTE:
        return line("E-mote キャラクターはソフトウェアレンダラーでは描かれません。", "描きます");
    case GpuOnlyAsk::COUNT: break;
    }
    return {};
}
