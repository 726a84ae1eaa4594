# Install layout and the Debian package.
#
# Every destination is relative to the prefix, so `cmake --install --prefix` and DESTDIR both
# work, and the package holds exactly what an install would put under /usr. The wrapper goes
# into bin/ beside the program because it looks for kelvora next to itself before PATH.

include(GNUInstallDirs)

install(TARGETS kelvora kelvora-catalogue RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/wrapper/tovka DESTINATION ${CMAKE_INSTALL_BINDIR})
# The batch wrapper is for a command interpreter that runs rzp.bat itself; it is no command on
# this system, so it goes with the data, for the user to copy beside a catalogue.
install(FILES ${PROJECT_SOURCE_DIR}/wrapper/tovka.bat
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/man/kelvora.1 ${PROJECT_SOURCE_DIR}/man/kelvora-catalogue.1
  ${PROJECT_SOURCE_DIR}/man/tovka.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_CONTACT "Kelvora developers <kelvora@localhost>")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The wrapper extracts and updates zipped worlds with these; plain worlds need neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unzip, zip")
find_program(KELVORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELVORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without the tool the versions cannot be known; the names are what a C++ program links.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
