/*
 * Sets the engine's "s." system variables: engine and save-format numbers, the build time stamp,
 * the data and save paths from the dynamic settings, the credits text, the platform version, touch
 * availability and zeroed status flags. BuildDate turns the compiler's date and time into asctime
 * form, working out the weekday itself.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/DynamicVariables.h"
#include "engine/Credits.h"
#include "engine/Orvante.h"
#include "script/OrvanteVariables.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"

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
    // %d skips the blank that pads a one-digit day.
    std::sscanf(date + 4, "%d %d", &day, &year);
    // Sakamoto's weekday formula.
    static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the previous year. For "Oct 21 2021":
    // 2021+505-20+5+kOffsets[9]+21 = 2538, and 2538 % 7 = 4, Thursday.
    const int y = month < 3 ? year - 1 : year;
    const int weekday = (y + y / 4 - y / 100 + y / 400 + kOffsets[(month + 11) % 12] + day) % 7;
    char text[32];
    // %.3s takes the month abbreviation straight from __DATE__.
    std::snprintf(text, sizeof text, "%s %.3s %2d %s %d", kDays[weekday], date, day, __TIME__, year);
    return text;
}

} // namespace

void COrvante::InitSystemVariables() {
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    std::string dataPath;
    std::string savePath;
    // Absent paths show as empty texts.
    (void)settings.LookupString("GameDataPath", dataPath);
    (void)settings.LookupString("SaveDataPath", savePath);
    variables->SetInt("s.engineversion", kEngineRevision);
    variables->SetString("s.builddate", BuildDate());
    variables->SetInt("s.minimumsupportversion", 1103);
    variables->SetInt("s.savedataversion", 1003);
    variables->SetString("s.datapath", dataPath);
    variables->SetString("s.savepath", savePath);
    variables->SetString("s.copyright", GetCreditsText());
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid"})
        variables->SetInt(name, 0);
    int major = 0;
    int minor = 0;
    (void)GetWindowsVersion(major, minor); // unknown: "0.0"
    variables->SetString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    // Without a touch object the value is 0.
    variables->SetInt("s.windowstouch", touch && touch->IsTouchAvailable() ? 1 : 0);
    variables->SetInt("s.status.windowbutton", 0);
}
