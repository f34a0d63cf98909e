set(images "${GAME}/../../../outside/images")
file(COPY "${GAME}/../../scripts/fine.sh" DESTINATION "${GAME_DIR}")
