# luabind from Debian's source package, built against our Lua 5.1 interpreter: Debian's own
# luabind targets Lua 5.2. Configured as Debian builds it (static here, C++11 smart pointers in
# place of auto_ptr); LUABIND_USE_CXX11 changes class layouts in its headers, so it is public.
# Our patch lets a Lua error that comes up through a registered function (a finaliser's error,
# the engine's stop) go on unchanged, where luabind would turn any exception it does not know
# into the text "Unknown C++ exception".
find_package(Boost REQUIRED)

# The patches of this folder (*.patch, in name order) apply to a copy of its headers and sources.
set(luabind_debian "${ORVANTE_DEPS_SOURCES}/luabind")
set(luabind_root "${CMAKE_CURRENT_BINARY_DIR}/luabind-tree")
file(GLOB luabind_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/luabind/*.patch")
list(SORT luabind_patches)
orvante_patched_copy("${luabind_root}" "${ORVANTE_DEPS_SOURCES}/luabind.version" luabind_new_tree
                     SOURCES "${luabind_debian}/luabind" "${luabind_debian}/src"
                             "${luabind_debian}/build_information.hpp.cmake_in"
                     PATCHES ${luabind_patches})
# The build-information header with every option off: exceptions on, error checks on, thread
# safe, static.
set(luabind_generated "${CMAKE_CURRENT_BINARY_DIR}/luabind-include")
configure_file("${luabind_root}/build_information.hpp.cmake_in" "${luabind_generated}/luabind/build_information.hpp")

file(GLOB luabind_sources CONFIGURE_DEPENDS "${luabind_root}/src/*.cpp")
add_library(orvante_luabind STATIC ${luabind_sources})
target_include_directories(orvante_luabind SYSTEM PUBLIC "${luabind_root}" "${luabind_generated}")
# Its headers include boost/bind.hpp and use its placeholders from the global namespace.
target_compile_definitions(orvante_luabind PUBLIC LUABIND_USE_CXX11 BOOST_BIND_GLOBAL_PLACEHOLDERS)
target_compile_options(orvante_luabind PRIVATE ${ORVANTE_DEPS_OPTIONS})
target_link_libraries(orvante_luabind PUBLIC orvante_lua_vm Boost::headers)
# Each of its small files spends its time on the same heavy Boost headers: compiled a few files
# at a time, the library builds in a third of the time.
set_target_properties(orvante_luabind PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
