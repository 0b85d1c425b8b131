# Where `cmake --install` puts things (GNUInstallDirs, any prefix, DESTDIR
# honoured) and the helpers the folders' install rules use.
#
# Components: "runtime" (programs, the client library's file with its
# SONAME, man pages, bash completions, systemd user units, the icon) and
# "dev" (the header under include/vellmark, the library's link name,
# vellmarkcli.pc and the CMake package VellmarkCli).
include(GNUInstallDirs)

# Installed programs find libVellmarkCli.so through a run path relative to
# themselves, so a tree installed under any prefix works where it lands.
# A distribution package, whose library sits in the system's own folder,
# turns it off.
option(VELLMARK_INSTALL_RPATH "Give installed programs a run path to the installed library" ON)
if(VELLMARK_INSTALL_RPATH)
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()

# systemd looks for user units in /usr/lib/systemd/user and
# /usr/local/lib/systemd/user, and in share/systemd/user below each data
# folder ($XDG_DATA_DIRS, ~/.local/share): a prefix other than those two
# gets the latter.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(unit_dir lib/systemd/user)
else()
  set(unit_dir ${CMAKE_INSTALL_DATADIR}/systemd/user)
endif()
set(VELLMARK_SYSTEMD_USER_UNIT_DIR ${unit_dir} CACHE STRING
    "Folder of the systemd user units, relative to the install prefix")
set(VELLMARK_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions CACHE STRING
    "Folder of bash completions, relative to the install prefix")

# vellmark_install_configured(TEMPLATE DESTINATION COMPONENT): installs
# TEMPLATE (less its .in) into DESTINATION with @prefix@, @bindir@,
# @libdir@, @includedir@, @libdir_in_prefix@, @includedir_in_prefix@ and
# @VERSION@ filled in at install time, so `cmake --install --prefix P`
# writes P's paths.
function(vellmark_install_configured template destination component)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  install(CODE "
    set(VELLMARK_TEMPLATE \"${template}\")
    set(VELLMARK_TARGET_NAME \"${destination}/${name}\")
    set(VELLMARK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(VELLMARK_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(VELLMARK_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallConfigured.cmake\")"
    COMPONENT ${component})
endfunction()

# vellmark_man_page(TARGET SUMMARY "text" [COMMANDS] [SEE_ALSO page(1)...]):
# the program's man page, made at build time from its --help (and, with
# COMMANDS, the --help of each command its help lists) into
# <build>/share/man/man1 and installed into the man folder.
#
# Man pages are a Unix program's: a Windows build has none, and a cross
# build, whose programs cannot run where it builds, makes none.
function(vellmark_man_page target)
  if(NOT UNIX OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(arg "COMMANDS" "SUMMARY" "SEE_ALSO" ${ARGN})
  set(page ${CMAKE_BINARY_DIR}/share/man/man1/${target}.1)
  list(JOIN arg_SEE_ALSO "," see_also)
  if(arg_COMMANDS)
    set(commands ON)
  else()
    set(commands OFF)
  endif()
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
            -DCONVERTER=$<TARGET_FILE:vellmark_manpage> -DNAME=${target}
            "-DSUMMARY=${arg_SUMMARY}" "-DSOURCE=Vellmark ${PROJECT_VERSION}"
            "-DSEE_ALSO=${see_also}" -DCOMMANDS=${commands} -DOUT=${page}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${target}_help
            -P ${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake
    DEPENDS ${target} vellmark_manpage ${PROJECT_SOURCE_DIR}/cmake/GenerateManPage.cmake
    COMMENT "Man page ${target}(1) from ${target} --help"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endfunction()
