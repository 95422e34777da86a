# The Debian package, built by `cpack -G DEB` from the install rules: the
# programs in /usr/bin, their manual pages in /usr/share/man/man1. Its
# dependencies are found from the programs themselves (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlane-tessary)
set(CPACK_PACKAGE_VENDOR "The Vorlane and Tessary authors")
set(CPACK_PACKAGE_CONTACT "The Vorlane and Tessary authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "config-file line editor and once-per-machine update runner")
set(CPACK_PACKAGE_DESCRIPTION [=[
vln edits a text configuration file by the commands of an update file:
find a line by its start or by any substring, replace it, insert lines
before or after it, delete it, or change a substring in it.
tsy runs every line of a shared control file that its local log does not
hold yet, so each command runs once on each machine however often it starts.
Neither ever leaves a file half written.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
