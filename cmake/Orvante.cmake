# Shared build rules: warnings, debug information, linker, sanitizers and the one-library-per-folder
# helper.

# A failure result that is dropped unnoticed is an error in every build, the clang builds too
# (gcc does not see it through a virtual call; clang does).
set(ORVANTE_WARNINGS -Wall -Wextra -Werror=unused-result)
if(ORVANTE_WERROR)
  list(APPEND ORVANTE_WARNINGS -Werror)
endif()

# RelWithDebInfo keeps line tables only: enough for backtraces, profiles and sanitizer reports,
# and the code compiles about a quarter faster than with full debug information (a Debug build
# still has variables and types).
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# lld links the test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVANTE_HAVE_LLD)
if(ORVANTE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if((ORVANTE_FUZZ OR ORVANTE_SANITIZE OR ORVANTE_TSAN) AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the sanitized and fuzz builds use clang (CC=clang CXX=clang++)")
endif()
if(ORVANTE_FUZZ)
  # The fuzz targets share the sanitized build of the unit tests.
  set(ORVANTE_SANITIZE ON)
endif()

# The sanitized builds exist to run the tests once: -O0 nearly halves their compile time under
# AddressSanitizer and UndefinedBehaviorSanitizer, while ThreadSanitizer compiles as fast at -O1.
# Line tables are all that a report needs.
if(ORVANTE_SANITIZE)
  add_compile_options(-O0 -g1 -fno-omit-frame-pointer
                      -fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(ORVANTE_TSAN)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer's coverage goes into the engine's libraries and the fuzz targets, which link libFuzzer's
# main; the test programs link the same libraries with their own main (the sanitizer runtime
# provides the coverage hooks then).
set(ORVANTE_LIBRARY_OPTIONS "")
if(ORVANTE_FUZZ)
  set(ORVANTE_LIBRARY_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# orvante_library(NAME folder [LINKS ...] [PRIVATE_LINKS ...])
# One static library from every .cpp directly inside src/<folder>.
function(orvante_library name folder)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ORVANTE_WARNINGS} ${ORVANTE_LIBRARY_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()
