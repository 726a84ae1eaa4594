# Install layout and the Debian package.
#
# Every destination is relative to the prefix, so `cmake --install --prefix` and DESTDIR both
# work, and the package holds exactly what an install would put under /usr.

include(GNUInstallDirs)

# What is installed: a program or a manual page more is one more name here. A page's section
# is the ending of its file name.
set(KELVORA_PROGRAMS kelvora kelvora-catalogue)
set(KELVORA_MANUAL_PAGES man/kelvora.1 man/kelvora-catalogue.1 man/tovka.1)

# Debian keeps the programs of its games section in games/ rather than bin/. The wrapper goes
# with them, because it looks for kelvora next to itself before PATH.
set(KELVORA_INSTALL_PROGRAMDIR games CACHE STRING
  "Where the programs and the wrapper go, relative to the prefix")

option(KELVORA_HARDENING
  "Compile and link every target with the hardening flags of dpkg-buildflags (for a package)"
  OFF)
if(KELVORA_HARDENING)
  find_program(KELVORA_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  # +all adds BIND_NOW to Debian's default PIE, RELRO, FORTIFY and stack protector. Read from
  # the source directory, which -ffile-prefix-map then hides from the binaries.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${KELVORA_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # The global flags, so that they reach every target, whenever and wherever it is defined.
  string(APPEND CMAKE_CXX_FLAGS " ${flags_CPPFLAGS} ${flags_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${flags_LDFLAGS}")
endif()

# Directories rwxr-xr-x whatever the umask of the user who installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ${KELVORA_PROGRAMS} RUNTIME DESTINATION ${KELVORA_INSTALL_PROGRAMDIR})
# A stripped install (the package's) drops the compiler's notes too, which strip alone keeps.
foreach(program IN LISTS KELVORA_PROGRAMS)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELVORA_INSTALL_PROGRAMDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/wrapper/tovka DESTINATION ${KELVORA_INSTALL_PROGRAMDIR})
# The batch wrapper is for a command interpreter that runs rzp.bat itself; it is no command on
# this system, so it goes with the data, for the user to copy beside a catalogue.
install(FILES ${PROJECT_SOURCE_DIR}/wrapper/tovka.bat
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})

# Manual pages go in compressed, without a name or time in the gzip header, so that the same
# sources give the same bytes.
find_program(KELVORA_GZIP gzip REQUIRED)
set(compressed_pages)
foreach(page IN LISTS KELVORA_MANUAL_PAGES)
  get_filename_component(name ${page} NAME)
  get_filename_component(section ${page} LAST_EXT)
  string(SUBSTRING ${section} 1 -1 section)
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${page} ${PROJECT_BINARY_DIR}/man/${name}
    COMMAND ${KELVORA_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${page}
    COMMENT "Compressing ${page}" VERBATIM)
  list(APPEND compressed_pages ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})

set(KELVORA_DEBIAN_REVISION 1)
set(CPACK_PACKAGE_CONTACT "Kelvora developers <developers@kelvora.example>")
# Debian's changelog and copyright file, both machine-readable; the changelog's version is the
# package's.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND ${KELVORA_GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})

set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode catalogue and launcher for ZZT worlds")
# Lines as they should appear in the package's control file; CPack indents them.
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvora keeps named categories of links to ZZT worlds, plain world files or
worlds kept inside ZIP archives, in two small record files in the current
directory. The user browses and edits the catalogue with the arrow keys and
single-key commands and starts a world with the right arrow. The tovka
wrapper runs the game (Zeta, DOSBox or a command of the user's choice) and
brings the user back to the catalogue afterwards. kelvora-catalogue imports a
whole collection of archives and worlds into the catalogue in one command,
checks a catalogue for what cannot be shown or played, and prints it.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVORA_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# kelvora-catalogue pick finds worlds through it; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fzf")
find_program(KELVORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELVORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # kelvora-catalogue loads libansilove only when it draws a picture, which dpkg-shlibdeps cannot
  # see in the binary; CPack adds what it finds to this.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libansilove1")
else()
  # Without the tool the versions cannot be known; the names are what the two programs link, and
  # the library kelvora-catalogue loads to draw.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libzip4, libsqlite3-0, libssl3, zlib1g, libansilove1")
endif()

include(CPack)
