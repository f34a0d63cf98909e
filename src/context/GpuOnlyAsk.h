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

// The log line for an ask, in UTF-8.
inline std::string GpuOnlyAskMessage(GpuOnlyAsk ask) {
    // The three effects are layer attributes, named in the line as the script writes them.
    const auto effect = [](const char* attribute) {
        return std::string("レイヤーの ") + attribute +
               " はソフトウェアレンダラーでは描かれません。-fgr を付けると OpenGL で描きます。";
    };
    switch (ask) {
    case GpuOnlyAsk::NEGATIVE: return effect("negative");
    case GpuOnlyAsk::GRAYSCALE: return effect("grayscale");
    case GpuOnlyAsk::COLOR_MULTIPLY: return effect("colormultiply");
    case GpuOnlyAsk::SHADER:
        return "シェーダーはソフトウェアレンダラーでは描かれません。-fgr を付けると OpenGL で描きます。";
    case GpuOnlyAsk::FULLSCREEN:
        return "フルスクリーンはソフトウェアレンダラーでは使えません。-fgr を付けると OpenGL "
               "で切り替えます。";
    case GpuOnlyAsk::WINDOW_SIZE:
        return "ソフトウェアレンダラーはウィンドウの大きさに合わせて画面を拡大縮小しません。-fgr を付けると "
               "OpenGL で拡大縮小します。";
    case GpuOnlyAsk::EMOTE:
        return "E-mote キャラクターはソフトウェアレンダラーでは描かれません。-fgr を付けると OpenGL "
               "で描きます。";
    case GpuOnlyAsk::COUNT: break;
    }
    return {};
}
