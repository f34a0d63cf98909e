/*
 * Holds the switches for automatic mode, command skip, control skip and avoid mode, and fills the
 * engine's "s." system variables. Each setter stores its flag and mirrors it into an "s.status"
 * variable. Every setter returns early when the state is unchanged, so a repeated call writes
 * nothing and fires no event. The automatic and skip setters fire an IN or OUT system event, while
 * SetAvoid fires none. SetSkipAllowed switches off both skips through their own setters, so their
 * variables and OUT events follow.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/DynamicVariables.h"
#include "media/sound/SoundManager.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteCredits.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"

// The allowed flag, which `force` overrides, only blocks switching on; switching off always goes
// through.
void COrvante::SetAutoMode(bool on, bool force) {
    if (on && !force && !autoModeAllowed) return;
    if (on == autoMode) return;
    autoMode = on;
    // The current message layer's indicator: shown when switched on, hidden whenever it
    // names a layer.
    const CIconInfo& icon = autoModeIcons[currentMessageLayerName];
    if (stage && !icon.iconLayer.empty() && (icon.iconOn || !on)) {
        if (const auto layer = stage->rootLayer->FindLayer(icon.iconLayer)) layer->SetVisible(on);
    }
    variables->SetInt("s.status.automode", on ? 1 : 0);
    // Leaving automatic mode cancels a pending automatic advance, not a timed wait.
    if (!on && !caret->IsWaiting()) caret->waitUntil = 0;
    FireSystemEvent(on ? EVENT_AUTOMODE_IN : EVENT_AUTOMODE_OUT);
}

// Turning skipping off again does not restore a skip that was on before.
void COrvante::SetSkipAllowed(bool allowed) {
    if (!allowed) {
        SetCommandSkip(false, false);
        SetControlSkip(false);
    }
    skipAllowed = allowed;
}

// Unlike SetControlSkip, `force` can switch command skip on even while skipping is not allowed.
void COrvante::SetCommandSkip(bool on, bool force) {
    if (on && !force && !skipAllowed) return;
    if (on == commandSkip) return;
    commandSkip = on;
    variables->SetInt("s.status.commandskip", on ? 1 : 0);
    FireSystemEvent(on ? EVENT_COMMANDSKIP_IN : EVENT_COMMANDSKIP_OUT);
}

void COrvante::SetControlSkip(bool on) {
    if (on && !skipAllowed) return;
    if (on == controlSkip) return;
    controlSkip = on;
    variables->SetInt("s.status.controlskip", on ? 1 : 0);
    FireSystemEvent(on ? EVENT_CONTROLSKIP_IN : EVENT_CONTROLSKIP_OUT);
}

// Muting and the status variable change even without a stage; only the covering layer and dragging
// need one.
void COrvante::SetAvoid(bool on) {
    if (on == avoidMode) return;
    avoidMode = on;
    if (stage) {
        if (on) {
            SurfacePtr picture = stage->surfaceManager->GetSurface(avoidFile);
            if (!picture) {
                // The game must not show through when the picture is missing: black instead.
                picture = stage->renderer->CreateSurface();
                picture->Create(stage->GetScreenWidth(), stage->GetScreenHeight(), SURFACE_RGB32, 0);
                picture->Fill(int(0xFF000000u));
            }
            LayerPtr cover = stage->renderer->CreateLayer();
            cover->SetSurface(picture);
            stage->avoidLayer = cover;
        } else if (stage->avoidLayer) {
            // The picture's reference goes back to the manager that lent it.
            if (const auto name = stage->surfaceManager->GetSurfaceName(stage->avoidLayer->GetSurface()))
                stage->surfaceManager->Unbind(*name);
            stage->avoidLayer.reset();
        }
        // Dragging on the layers is suspended for as long as the cover is shown.
        stage->rootLayer->SuspendDragging(on);
    }
    musicManager->SetMute(on);
    seManager->SetMute(on);
    variables->SetInt("s.status.avoid", on ? 1 : 0);
}

namespace {

// The build's time stamp in the C library's asctime form: "Thu Oct 21 13:58:38 2021".
std::string BuildDate() {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* date = __DATE__; // "Mmm dd yyyy", the day padded with a blank
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, kMonths + 3 * m, 3) == 0) month = m + 1;
    int day = 0;
    int year = 0;
    // The day starts at offset 4; %d skips the padding blank, so "Oct  1 2021" reads day 1.
    std::sscanf(date + 4, "%d %d", &day, &year);
    // Sakamoto's weekday formula.
    static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the previous year. For example, for Oct 21 2021:
    // 2021+505-20+5 = 2511, plus kOffsets[9] = 6 and day 21 gives 2538, and 2538 % 7 = 4, which is
    // "Thu".
    const int y = month < 3 ? year - 1 : year;
    const int weekday = (y + y / 4 - y / 100 + y / 400 + kOffsets[(month + 11) % 12] + day) % 7;
    char text[32];
    // "%.3s" copies the month's three letters from the start of __DATE__, and "%2d" pads a
    // one-digit day with a blank.
    std::snprintf(text, sizeof text, "%s %.3s %2d %s %d", kDays[weekday], date, day, __TIME__, year);
    return text;
}

} // namespace

void COrvante::InitSystemVariables() {
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    std::string dataPath;
    std::string savePath;
    settings.LookupString("GameDataPath", dataPath);
    settings.LookupString("SaveDataPath", savePath);
    variables->SetInt("s.engineversion", kEngineRevision);
    variables->SetString("s.builddate", BuildDate());
    variables->SetInt("s.minimumsupportversion", 1103);
    variables->SetInt("s.savedataversion", 1003);
    variables->SetString("s.datapath", dataPath);
    variables->SetString("s.savepath", savePath);
    variables->SetString("s.copyright", GetCreditsText());
    // Every mode starts off, whatever flags the setters hold, since no setter is called here.
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid"})
        variables->SetInt(name, 0);
    int major = 0;
    int minor = 0;
    GetWindowsVersion(major, minor);
    variables->SetString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    // A missing touch service reads as no touch input.
    variables->SetInt("s.windowstouch", touch && touch->IsTouchAvailable() ? 1 : 0);
    variables->SetInt("s.status.windowbutton", 0);
}
