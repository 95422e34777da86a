# The Debian package, built by `cpack -G DEB` from the install rules: the
# programs in /usr/bin, their manual pages in /usr/share/man/man1, the
# copyright file (machine-readable format) and the changelog in
# /usr/share/doc/vorlane-tessary. Its dependencies are found from the
# programs themselves (dpkg-shlibdeps). The package is native (no Debian
# revision), so its changelog is changelog.gz.
set(VT_PACKAGE_MAINTAINER "The Vorlane and Tessary authors <vorlane-tessary@example.org>"
    CACHE STRING "Maintainer field of the Debian package and signature of its changelog")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlane-tessary)
set(CPACK_PACKAGE_VENDOR "The Vorlane and Tessary authors")
set(CPACK_PACKAGE_CONTACT "${VT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "config-file line editor and once-per-machine update runner")
set(CPACK_PACKAGE_DESCRIPTION [=[
vln edits a text configuration file by the commands of an update file:
find a line by its start or by any substring, replace it, insert lines
before or after it, delete it, or change a substring in it.
tsy runs every line of a shared control file that its local log does not
hold yet, so each command runs once on each machine however often it starts.
Each writes its file only at the end of its run, through a new file beside
it that is renamed over the old one, so that a failure leaves the old file;
a file that has to be rewritten in place can be left part-written.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

set(PACKAGE_DOC_FOLDER ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlane-tessary)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${PACKAGE_DOC_FOLDER})
