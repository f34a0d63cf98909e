# The movie, with its sound, comes from the test data (tests/data): two seconds of Ogg Theora and
# Vorbis. GStreamer's libraries have no frame pointers, so a sanitized run needs the full
# unwinder to match the suppression of GLib's deliberate leak (scripts/lsan.supp).
if(NOT TESTDATA)
  message(FATAL_ERROR "the windowvideo game needs -DTESTDATA")
endif()
file(COPY_FILE "${TESTDATA}/video/clip_av.ogv" "${GAME_DIR}/movie.ogv")
set(GAME_ENVIRONMENT "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:fast_unwind_on_malloc=0")
