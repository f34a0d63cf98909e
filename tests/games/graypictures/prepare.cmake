# The gray test pictures of tests/data/images (tests/data/README.md says how they were made).
set(images "${TESTDATA}/images")
file(COPY "${images}/png_gray8.png" "${images}/png_graya8.png" "${images}/jpeg_gray.jpg" DESTINATION "${GAME_DIR}")
