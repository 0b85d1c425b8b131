# Compiler flags shared by every target.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Release is -O2: CPU-specific code paths are chosen at run time (cpuid),
# never by -march=native, so one binary runs on every x86-64 machine.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG" CACHE STRING "" FORCE)
# The sanitizer and fuzz builds: -O1 with line tables only, which is what
# the sanitizers are tuned for and keeps their (three) builds quick.
if(VELLMARK_SANITIZE OR VELLMARK_TSAN OR VELLMARK_FUZZ)
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra)
if(VELLMARK_WERROR)
  add_compile_options(-Werror)
endif()

if(VELLMARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELLMARK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VELLMARK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELLMARK_FUZZ needs clang++ (cmake --preset fuzz)")
  endif()
  # Libraries get coverage instrumentation; fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(VELLMARK_FUZZ_LINK -fsanitize=fuzzer CACHE INTERNAL "")
endif()

# vellmark_fuzz_target(NAME SOURCE LIBS...): one libFuzzer program, also
# registered with ctest as a short bounded run over its seed corpus.
function(vellmark_fuzz_target name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE ${VELLMARK_FUZZ_LINK})
  set_property(GLOBAL APPEND PROPERTY VELLMARK_FUZZ_TARGETS ${name})
  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/corpus-${name}")
  if(NOT DEFINED ENV{FUZZ_SECONDS})
    set(seconds 20)
  else()
    set(seconds $ENV{FUZZ_SECONDS})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-run.sh $<TARGET_FILE:${name}>
                   ${work} ${corpus} ${seconds})
endfunction()
