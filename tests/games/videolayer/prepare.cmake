# The movie and its alpha companion come from the test data (tests/data): 160 x 120 at 10 frames a
# second for two seconds, frame n marked by a white square at x = 8n in the bottom strip; the
# companion wipes the top half open from the left and keeps a ramp below.
if(NOT TESTDATA)
  message(FATAL_ERROR "the videolayer game needs -DTESTDATA")
endif()
file(COPY_FILE "${TESTDATA}/video/clip.ogv" "${GAME_DIR}/movie.ogv")
file(COPY_FILE "${TESTDATA}/video/clip_m.ogv" "${GAME_DIR}/movie_m.ogv")
