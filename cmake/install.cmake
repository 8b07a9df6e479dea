# Installing like any Linux program (cmake --install build [--prefix DIR]),
# and the Debian package of the same files (cd build && cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS zavuziza RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/zavuziza.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian keeps a package's changelog compressed beside its copyright.
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog
  COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ZAVUZIZA_MAINTAINER "Z A V U Z I Z A developers <zavuziza@example.org>" CACHE STRING
  "The Debian package's maintainer")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zavuziza)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Feld Hellschreiber terminal for amateur radio")
set(CPACK_PACKAGE_CONTACT "${ZAVUZIZA_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the synopsis; this is the extended description.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Receives Feld Hellschreiber (Hell), the facsimile-like text mode of\n"
  "amateur radio, from the receiver's audio on a sound card, painting the\n"
  "text column by column in two copies so that slanted or split characters\n"
  "still read whole; sends typed text as Hell tone to the transmitter and\n"
  "identifies in Morse. It is a DOS program running on a stand-in PC whose\n"
  "chips are software models, in an SDL window or headless.")
# The dependencies are the libraries the executable links, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
