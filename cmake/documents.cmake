# The documents installed beside the programs, in share/doc/vorlane-tessary:
# the README, the pages of docs/, the examples with their note, and the
# licence (Debian's machine-readable copyright format) with the changelog,
# both from debian/. The Debian build leaves those two to debhelper
# (-DVT_INSTALL_COPYRIGHT=OFF), which installs them from the same files.
# The package is native (no Debian revision), so its changelog is
# changelog.gz, compressed without a name or time (gzip -9n).
set(PACKAGE_DOC_FOLDER ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlane-tessary)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PACKAGE_DOC_FOLDER})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/examples
        DESTINATION ${PACKAGE_DOC_FOLDER})

option(VT_INSTALL_COPYRIGHT "Install the copyright file and the changelog" ON)
if(VT_INSTALL_COPYRIGHT)
    find_program(GZIP_PROGRAM gzip REQUIRED)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
        COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/debian/changelog
                > ${PROJECT_BINARY_DIR}/changelog.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
        VERBATIM)
    add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
    install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${PACKAGE_DOC_FOLDER})
endif()
