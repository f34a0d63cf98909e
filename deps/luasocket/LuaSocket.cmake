# LuaSocket from Debian's lua-socket-dev: its static library for Lua 5.1 (C, calling only the
# lua_*/luaL_* API, which our interpreter exports with C linkage) is linked into the program,
# and its Lua part (socket.lua, from lua-socket) is compiled in as text. Both are registered in
# package.preload, which "require" tries before any path, so the shared modules that Debian
# installs for its own liblua5.1 are never loaded: the process holds one Lua.
find_library(ORVANTE_LUASOCKET_ARCHIVE NAMES liblua5.1-socket.a
             DOC "Debian's static LuaSocket for Lua 5.1 (lua-socket-dev)")
get_filename_component(luasocket_libdir "${ORVANTE_LUASOCKET_ARCHIVE}" DIRECTORY)
find_file(ORVANTE_LUASOCKET_PC lua5.1-socket.pc HINTS "${luasocket_libdir}/pkgconfig" NO_DEFAULT_PATH
          DOC "pkg-config file of Debian's static LuaSocket, for its version")
find_file(ORVANTE_LUASOCKET_LUA socket.lua PATHS /usr/share/lua/5.1 NO_DEFAULT_PATH
          DOC "LuaSocket's Lua module (lua-socket)")
if(NOT ORVANTE_LUASOCKET_ARCHIVE OR NOT ORVANTE_LUASOCKET_PC OR NOT ORVANTE_LUASOCKET_LUA)
  message(FATAL_ERROR "LuaSocket for Lua 5.1 is missing: scripts/install-deps.sh installs lua-socket-dev")
endif()
file(STRINGS "${ORVANTE_LUASOCKET_PC}" luasocket_version REGEX "^version=")
string(REPLACE "version=" "" luasocket_version "${luasocket_version}")
# What the library itself reports as socket._VERSION, read from its bytes (Debian's 3.1.0 still
# says "LuaSocket 3.0.0").
file(STRINGS "${ORVANTE_LUASOCKET_ARCHIVE}" luasocket_reported REGEX "^LuaSocket [0-9]+\\.[0-9]+(\\.[0-9]+)?$"
     LIMIT_COUNT 1)
if(NOT luasocket_reported)
  message(FATAL_ERROR "${ORVANTE_LUASOCKET_ARCHIVE} holds no LuaSocket version text")
endif()
message(STATUS "LuaSocket ${luasocket_version}, reporting \"${luasocket_reported}\" (Debian's static library for Lua 5.1)")

# socket.lua as bytes: its text may hold any delimiter a raw string could use.
file(READ "${ORVANTE_LUASOCKET_LUA}" socket_lua HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," socket_lua "${socket_lua}")
set(luasocket_generated "${CMAKE_CURRENT_BINARY_DIR}/LuaSocketText.cpp")
file(CONFIGURE OUTPUT "${luasocket_generated}" @ONLY CONTENT
"// Generated from @ORVANTE_LUASOCKET_LUA@.
#include \"luasocket/LuaSocket.h\"
namespace orvante::luasocket {
extern const char kSocketLua[] = {@socket_lua@};
extern const unsigned kSocketLuaSize = sizeof(kSocketLua);
extern const char kPackageVersion[] = \"@luasocket_version@\";
extern const char kVersion[] = \"@luasocket_reported@\";
}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANTE_LUASOCKET_LUA}" "${ORVANTE_LUASOCKET_PC}")

add_library(orvante_luasocket STATIC "${CMAKE_CURRENT_SOURCE_DIR}/luasocket/LuaSocket.cpp" "${luasocket_generated}")
target_include_directories(orvante_luasocket PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_options(orvante_luasocket PRIVATE ${ORVANTE_WARNINGS} ${ORVANTE_LIBRARY_OPTIONS})
target_link_libraries(orvante_luasocket PRIVATE "${ORVANTE_LUASOCKET_ARCHIVE}" PUBLIC orvante_lua_vm)
