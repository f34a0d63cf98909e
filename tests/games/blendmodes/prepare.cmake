# png_rgb8.png: 96 x 64, red, lime, blue and a gray ramp (black to white, left to right) in its
# four quadrants; png_rgba8.png: the same with alpha 255, 128, 0 and 255 in them; rule_64x64.png:
# an 8-bit gray ramp, black at its left edge to white at its right.
set(images "${TESTDATA}/images")
file(COPY "${images}/png_rgb8.png" "${images}/png_rgba8.png" "${images}/rule_64x64.png" DESTINATION "${GAME_DIR}")
