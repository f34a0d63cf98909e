/*
 * Maps volume (0 to 1000) and pan (±1000) to hundredths of a decibel as 2000 log10 of the linear
 * factor, rounded to the nearest.
 */
#include <cmath>

#include "media/sound/SoundPlayer.h"

int VolumeToHundredthsDb(int volume) {
    if (volume >= 1000) return 0;
    if (volume <= 0) return -10000;
    // Volume 500 gives floor(−602.06 + 0.5) = −602.
    return static_cast<int>(std::floor(2000.0 * std::log10(volume / 1000.0) + 0.5));
}

int PanToHundredthsDb(int pan) {
    if (pan >= 1000) return 10000;
    if (pan <= -1000) return -10000;
    if (pan == 0) return 0;
    if (pan < 0) return static_cast<int>(std::floor(2000.0 * std::log10((pan + 1000) / 1000.0) + 0.5));
    return static_cast<int>(std::floor(-2000.0 * std::log10((1000 - pan) / 1000.0) + 0.5));
}
