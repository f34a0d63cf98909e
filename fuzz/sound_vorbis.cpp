// Ogg Vorbis reader: stream set-up through the engine's file callbacks and decoding of a whole
// file, from the file and from its in-memory copy.

#include "FuzzSound.h"
#include "media/sound/Vorbis.h"

// libvorbisfile 1.3.7 leaks when an open fails on damaged headers: its serial-number list and,
// in a chained file, the info and comments of the link before the damaged one. The leaks are
// the library's, not ours; scripts/lsan.supp gives the reasons for each line, and this copy
// lets the target run by hand report as it does under run-fuzzers.sh.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\n"
           "leak:vorbis_info_init\n"
           "leak:vorbis_synthesis_headerin\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSound<CVorbis>(data, size);
    return 0;
}
