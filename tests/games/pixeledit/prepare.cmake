# png_rgb8.png: 96 x 64, red, lime, blue and a gray ramp (black to white, left to right) in its
# four quadrants; png_rgba8.png: the same with alpha 255, 128, 0 and 255 in them. The frames of
# the animation: opaque 40 x 40 squares, red and green.
set(images "${TESTDATA}/images")
file(COPY "${images}/png_rgb8.png" "${images}/png_rgba8.png" DESTINATION "${GAME_DIR}")
game_tool(fill f1.png 40 40 FF0000)
game_tool(fill f2.png 40 40 00FF00)
