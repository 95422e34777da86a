# The end-to-end tests against the Windows programs, under Wine.
#
# With VT_WINE_TESTS on, vln.exe and tsy.exe are cross-built with MinGW-w64
# into mingw/ of this build folder (cmake/mingw-w64-x86_64.cmake), and the
# e2e tests start them through two launcher scripts, wine/vln and wine/tsy,
# which run them with Wine's 64-bit loader in a Wine prefix of this build
# folder (wine-prefix/, made once at build time). The tests see
# VT_UNDER_WINE and give tsy Windows commands where a case needs them.
include(ExternalProject)

# The shipping tests install, package and render the native build; they say
# nothing about the Windows programs.
list(FILTER E2E_TEST_SOURCES EXCLUDE REGEX "/ship_e2e_test\\.cpp$")

find_program(WINE64_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine REQUIRED)
find_program(WINE_SERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine
             REQUIRED)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(WINDOWS_BUILD ${CMAKE_BINARY_DIR}/mingw)
set(WINE_ENVIRONMENT WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)

find_path(GOOGLETEST_SOURCE googletest/CMakeLists.txt PATHS /usr/src/googletest REQUIRED)
ExternalProject_Add(windows_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${WINDOWS_BUILD}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DVT_BUILD_TESTS=OFF
               -DVT_WARNINGS_AS_ERRORS=${VT_WARNINGS_AS_ERRORS}
               -DGOOGLETEST_SOURCE=${GOOGLETEST_SOURCE}
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target vln tsy windows_unit_tests
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)

# Wine's first start makes the prefix and prints about it; that happens here,
# not in the first test. Wine sets COMSPEC from the prefix's registry in every
# program, over the value the program was started with; without that entry a
# test's COMSPEC reaches tsy.exe (and an unset one stays unset).
set(SYSTEM_ENVIRONMENT "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment")
add_custom_command(OUTPUT ${WINE_PREFIX}.made
    COMMAND ${CMAKE_COMMAND} -E env ${WINE_ENVIRONMENT} ${WINE64_LOADER} wineboot --init
    COMMAND ${CMAKE_COMMAND} -E env ${WINE_ENVIRONMENT}
            ${WINE64_LOADER} reg delete ${SYSTEM_ENVIRONMENT} /v ComSpec /f
    COMMAND ${CMAKE_COMMAND} -E env ${WINE_ENVIRONMENT} ${WINE_SERVER} -w
    COMMAND ${CMAKE_COMMAND} -E touch ${WINE_PREFIX}.made
    COMMENT "Making the Wine prefix for the end-to-end tests"
    VERBATIM)
add_custom_target(wine_prefix DEPENDS ${WINE_PREFIX}.made)

function(wine_launcher name program)
    set(script ${CMAKE_BINARY_DIR}/wine/${name})
    list(JOIN WINE_ENVIRONMENT "' '" assignments)
    file(WRITE ${script}
        "#!/bin/sh\n"
        "# Runs ${name}.exe under Wine, with the end-to-end tests' prefix.\n"
        "export '${assignments}'\n"
        "exec '${WINE64_LOADER}' '${program}' \"$@\"\n")
    file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${name}_UNDER_TEST ${script} PARENT_SCOPE)
endfunction()

wine_launcher(vln ${WINDOWS_BUILD}/source/vln/vln.exe)
wine_launcher(tsy ${WINDOWS_BUILD}/source/tsy/tsy.exe)
wine_launcher(windows_unit_tests ${WINDOWS_BUILD}/windows_unit_tests.exe)
set(VLN_UNDER_TEST ${vln_UNDER_TEST})
set(TSY_UNDER_TEST ${tsy_UNDER_TEST})

# A stand-in interpreter that records the command line tsy.exe gives it.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++ REQUIRED)
set(RECORDER ${CMAKE_BINARY_DIR}/wine/command_line_recorder.exe)
set(RECORDER_WARNINGS -Wall -Wextra)
if(VT_WARNINGS_AS_ERRORS)
    list(APPEND RECORDER_WARNINGS -Werror)
endif()
add_custom_command(OUTPUT ${RECORDER}
    COMMAND ${MINGW_CXX} -std=c++20 -O2 ${RECORDER_WARNINGS} -static -o ${RECORDER}
            ${CMAKE_CURRENT_SOURCE_DIR}/command_line_recorder.cpp
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/command_line_recorder.cpp)
add_custom_target(command_line_recorder DEPENDS ${RECORDER})

set(E2E_PLATFORM_DEFINITIONS VT_UNDER_WINE=1 RECORDER_PROGRAM="${RECORDER}")
set(E2E_PLATFORM_DEPENDENCIES windows_programs wine_prefix command_line_recorder)

# A Wine session for the whole test run. The first program of a session
# starts Wine's own services, which inherit its output pipes and hold them
# open for seconds after it has ended; started here, they hold nothing of a
# test's. The server stays for 60 seconds after its last program, or until
# the cleanup ends it.
add_test(NAME wine_session_start COMMAND sh -c
    "{ '${WINE_SERVER}' -p60; '${WINE64_LOADER}' wineboot; } </dev/null >/dev/null 2>&1")
add_test(NAME wine_session_end COMMAND sh -c "'${WINE_SERVER}' -k || true")
set_tests_properties(wine_session_start wine_session_end PROPERTIES
    ENVIRONMENT "${WINE_ENVIRONMENT}")
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session)
set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine_session)
set(E2E_DISCOVER_OPTIONS PROPERTIES FIXTURES_REQUIRED wine_session)

add_test(NAME windows_unit_tests COMMAND ${CMAKE_BINARY_DIR}/wine/windows_unit_tests)
set_tests_properties(windows_unit_tests PROPERTIES FIXTURES_REQUIRED wine_session)
