set(images "${GAME}/../../../shared/images")
file(COPY "${GAME}/../../scripts/fine.sh" DESTINATION "${GAME_DIR}")
