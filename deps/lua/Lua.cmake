# The Lua 5.1 interpreter from Debian's source package (Debian's patches already applied by
# dpkg-source), with the patches of this folder (*.patch, applied in name order, "patch -p1"
# from the top of the Lua tree) on top, as a static library of the core and the standard
# libraries.
#
# It is compiled as C++: a Lua error then unwinds with a C++ exception (luaconf.h throws under
# C++), so the destructors of C++ frames between the error and its pcall run. The API stays
# extern "C" (Debian's luaconf.h declares LUA_API so under C++), which keeps the one set of
# lua_* symbols that Debian's C-compiled LuaSocket links against. C++ code includes "lua.hpp".

# orvante_lua_library(NAME [PIC] [PATCHES patch...]): copies the Debian tree into the build tree,
# applies the patches (again only when they or the source change) and builds NAME from it.
# PIC builds it position-independent with every symbol hidden, to be linked into one shared
# module that keeps its interpreter to itself: the benchmark loads the patched and the stock
# interpreter side by side in one process, where both define the same lua_* symbols.
function(orvante_lua_library name)
  cmake_parse_arguments(ARG "PIC" "" "PATCHES" ${ARGN})
  set(debian "${ORVANTE_DEPS_SOURCES}/lua5.1")
  set(tree "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  orvante_patched_copy("${tree}" "${ORVANTE_DEPS_SOURCES}/lua5.1.version" new_tree
                       SOURCES "${debian}/src" PATCHES ${ARG_PATCHES})
  if(new_tree)
    # C++ code includes the interpreter through lua.hpp, which Debian keeps beside the sources.
    file(COPY "${debian}/etc/lua.hpp" DESTINATION "${tree}/src")
    # Debian's module paths name the multiarch folder, which its build writes into this header.
    file(WRITE "${tree}/src/lua5.1-deb-multiarch.h" "#define DEB_HOST_MULTIARCH \"${CMAKE_LIBRARY_ARCHITECTURE}\"\n")
  endif()

  set(sources "")
  foreach(unit lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring ltable
               ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
    list(APPEND sources "${tree}/src/${unit}.c")
  endforeach()
  set_source_files_properties(${sources} PROPERTIES LANGUAGE CXX)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  # The interpreter's own headers (lstate.h, lobject.h, ...) stay reachable for the code that
  # works on its internals, such as the persistence library.
  target_include_directories(${name} SYSTEM PUBLIC "${tree}/src")
  # As Debian's "linux" build, less readline (that is the stand-alone interpreter's).
  target_compile_definitions(${name} PUBLIC LUA_USE_POSIX LUA_USE_DLOPEN)
  target_compile_options(${name} PRIVATE ${ORVANTE_DEPS_OPTIONS})
  target_link_libraries(${name} PUBLIC ${CMAKE_DL_LIBS} m)
  if(ARG_PIC)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
  endif()
endfunction()

file(GLOB lua_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/lua/*.patch")
list(SORT lua_patches)
orvante_lua_library(orvante_lua_vm PATCHES ${lua_patches})

# The tests compare what a script's debug hooks see in the engine's interpreter with what they
# see in Lua as it comes, with no patch at all, loaded as a module of its own.
if(ORVANTE_TESTS)
  orvante_lua_library(orvante_lua_vm_plain PIC)
endif()

# The cost of our extensions (the breakpoints and the stop check, idle) is measured against the
# same interpreter without them (bench/lua_vm.cpp): the reference gets every other patch (the
# mended faults), so that the extensions are the one difference. Both are built alike, for the
# shared modules that benchmark loads; the test build, which only compiles the benchmarks, builds
# them at -O0.
if(ORVANTE_BENCH_PROGRAMS)
  set(reference_patches ${lua_patches})
  list(FILTER reference_patches EXCLUDE REGEX "(breakpoints|stop-check)\\.patch$")
  orvante_lua_library(orvante_lua_vm_bench_patched PIC PATCHES ${lua_patches})
  orvante_lua_library(orvante_lua_vm_bench_stock PIC PATCHES ${reference_patches})
  foreach(variant patched stock)
    target_compile_options(orvante_lua_vm_bench_${variant} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  endforeach()
endif()
