// Ogg Vorbis reader: stream set-up through the engine's file callbacks and decoding of a whole
// file, from the file and from its in-memory copy.

#include "FuzzSound.h"
#include "media/sound/Vorbis.h"

// libvorbisfile 1.3.7 leaks its serial-number list when an open fails on damaged headers; the
// leak is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSound<CVorbis>(data, size);
    return 0;
}
