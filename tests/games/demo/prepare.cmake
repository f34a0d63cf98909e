# The demo game that `make run` plays, with a click at its last wait.
file(COPY "${GAME}/../../../demo/" DESTINATION "${GAME_DIR}")
