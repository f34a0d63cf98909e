# The game as it ships: a root pack (scrambled index, keyed data) holding system.ini, the
# scripts and, as an entry, a pack of its own for the folder "bonus"; a part pack of another
# version overrides one entry. The packs are made by the user's pack tool (-DPACKTOOL, the
# built orvante-pack), and the sources are removed, so only the packs are left.
set(index_key 000102030405060708090a0b0c0d0e0f10111213)
# A GPU run reads the renderer line of debug level 2, and this game's settings lie in its pack.
if(RENDERER STREQUAL "gpu")
  file(READ "${GAME_DIR}/root/system.ini" ini)
  string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=2" ini "${ini}")
  file(WRITE "${GAME_DIR}/root/system.ini" "${ini}")
endif()
pack_tool(create root/bonus.bin bonus)
pack_tool(create root.pfs root --pack-version 9 --index-key ${index_key})
pack_tool(create root.pfs.001 patch --pack-version 2)
file(REMOVE_RECURSE "${GAME_DIR}/root" "${GAME_DIR}/patch" "${GAME_DIR}/bonus")
set(GAME_ENVIRONMENT ORVANTE_PACK_INDEX_KEY=${index_key})
