# add_subfolders(DIR [EXCEPT name...]): add_subdirectory() for every direct
# sub-folder of DIR that has a CMakeLists.txt, in name order, leaving out the
# named ones (which the caller adds itself).
function(add_subfolders dir)
  cmake_parse_arguments(arg "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(name "${child}" NAME)
    if(name IN_LIST arg_EXCEPT)
      continue()
    endif()
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# vellmark_os_sources(VAR): drops from the list VAR the sources that belong
# to the other operating system. Code for one system sits in a posix/ or
# win32/ folder beside the portable code it serves; a build takes the
# folders of its own system only.
function(vellmark_os_sources var)
  if(WIN32)
    set(other posix)
  else()
    set(other win32)
  endif()
  set(kept "")
  foreach(source IN LISTS ${var})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(NOT relative MATCHES "(^|/)${other}/")
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# vellmark_library(NAME [DEPS lib...]): a static library of every *.cc in
# the current folder and its sub-folders (units, their x86/ and internal/
# folders, the posix/ or win32/ folders of this system); an interface
# library while the folder has none yet.
# Headers are included from the top of the tree: "toolkit/sym/hash/hash.h".
function(vellmark_library name)
  cmake_parse_arguments(arg "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  vellmark_os_sources(sources)
  # A sub-folder with a CMakeLists.txt of its own is a library of its own
  # (platform/tray, which alone links sd-bus): its sources stay out.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(nested_dir ${list_file} DIRECTORY)
    set(kept "")
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${nested_dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${source})
      endif()
    endforeach()
    set(sources ${kept})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
endfunction()

# vellmark_test(NAME SOURCES src... LIBS lib... [LABELS label...]
#               [ENVIRONMENT VAR=value...] [PORTABLE_RUN]): one GoogleTest
# program whose tests ctest runs one by one. LABELS "threads" also runs it
# under TSan. PORTABLE_RUN runs the whole program once more with
# HALVEX_PORTABLE=1, so the portable code paths are tested on machines whose
# CPU extensions would otherwise always win.
function(vellmark_test name)
  cmake_parse_arguments(arg "PORTABLE_RUN" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(VELLMARK_NO_OPENSSL)
    # A build without the OpenSSL oracle (Windows) keeps the test sources
    # that need none. A program is not built when it is left without tests,
    # or when one of its helpers (a source not named *_test.cc) needs
    # OpenSSL: the tests kept may call it.
    set(all_sources ${arg_SOURCES})
    vellmark_drop_openssl_sources(arg_SOURCES)
    set(helpers ${all_sources})
    list(FILTER helpers EXCLUDE REGEX "_test\\.cc$")
    set(kept_helpers ${helpers})
    vellmark_drop_openssl_sources(kept_helpers)
    if(NOT "${all_sources}" STREQUAL "${arg_SOURCES}" AND
       (NOT "${helpers}" STREQUAL "${kept_helpers}" OR NOT "${arg_SOURCES}" MATCHES "_test\\.cc"))
      return()
    endif()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VELLMARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props TIMEOUT 600)
  if(arg_LABELS)
    list(APPEND props LABELS "${arg_LABELS}")
  endif()
  if(arg_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) each start is costly: the whole program is
    # one test.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${props} TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${name}." PROPERTIES ${props})
  endif()
  if(arg_PORTABLE_RUN)
    add_test(NAME ${name}.portable COMMAND ${name})
    set_tests_properties(${name}.portable PROPERTIES ENVIRONMENT HALVEX_PORTABLE=1 TIMEOUT 900)
  endif()
endfunction()

# vellmark_bench(NAME SOURCES src... LIBS lib...): one benchmark program,
# its rows registered through bench/common/ratio.h. ctest runs it once with
# --smoke (every row a few times, untimed: a benchmark that broke fails).
function(vellmark_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  find_package(OpenSSL REQUIRED)
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} OpenSSL::Crypto vellmark_bench_main)
  if(VELLMARK_TESTS)
    add_test(NAME ${name}.smoke COMMAND ${name} --smoke)
    set_tests_properties(${name}.smoke PROPERTIES TIMEOUT 300 LABELS bench)
  endif()
endfunction()

# vellmark_ct_program(NAME SOURCES src... LIBS lib...): a timing-leak test
# program (bench/common/dudect.h). ctest runs it for a few seconds a target
# (NAME.dudect) and, where valgrind is installed, under memcheck with the
# secrets marked undefined, once on the kernels valgrind's CPU offers
# (NAME.valgrind) and once on the portable ones (NAME.valgrind-portable):
# a branch or a memory address that depends on a secret fails it.
function(vellmark_ct_program name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} vellmark_dudect)
  if(NOT VELLMARK_TESTS)
    return()
  endif()
  add_test(NAME ${name}.dudect COMMAND ${name} --seconds=3)
  set_tests_properties(${name}.dudect PROPERTIES TIMEOUT 600 LABELS timing)
  find_program(VELLMARK_VALGRIND valgrind)
  if(VELLMARK_VALGRIND)
    add_test(NAME ${name}.valgrind
             COMMAND ${VELLMARK_VALGRIND} --error-exitcode=1 --track-origins=yes --quiet
                     $<TARGET_FILE:${name}> --valgrind)
    add_test(NAME ${name}.valgrind-portable
             COMMAND ${VELLMARK_VALGRIND} --error-exitcode=1 --track-origins=yes --quiet
                     $<TARGET_FILE:${name}> --valgrind)
    set_tests_properties(${name}.valgrind ${name}.valgrind-portable PROPERTIES TIMEOUT 900
                         LABELS timing)
    set_tests_properties(${name}.valgrind-portable PROPERTIES ENVIRONMENT HALVEX_PORTABLE=1)
  endif()
endfunction()
