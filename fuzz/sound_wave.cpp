// RIFF WAVE reader: headers, chunk walking and PCM reads of a whole file.

#include "FuzzSound.h"
#include "media/sound/Wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSound<CWave>(data, size);
    return 0;
}
