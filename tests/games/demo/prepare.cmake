# The demo game that `make run` plays, traced tag by tag (debug level 3) so that the path the
# recorded clicks take through the story shows in the output.
file(COPY "${GAME}/../../../demo/" DESTINATION "${GAME_DIR}")
file(READ "${GAME_DIR}/system.ini" ini)
string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=3" ini "${ini}")
file(WRITE "${GAME_DIR}/system.ini" "${ini}")
