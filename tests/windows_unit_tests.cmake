# Unit tests of the Windows side of the platform layer (*_windows_test.cpp under source/),
# built into the MinGW-w64 build of the Wine configuration (wine_programs.cmake),
# which runs them under Wine. GoogleTest is built here from its sources, for
# Windows; GOOGLETEST_SOURCE names them.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)

file(GLOB WINDOWS_UNIT_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/source/*/*_windows_test.cpp
    ${PROJECT_SOURCE_DIR}/source/common/*/*_windows_test.cpp)
add_executable(windows_unit_tests ${WINDOWS_UNIT_TEST_SOURCES}
    ${PROJECT_SOURCE_DIR}/tests/console_capture.cpp
    ${PROJECT_SOURCE_DIR}/tests/clock_plan.cpp
    ${PROJECT_SOURCE_DIR}/tests/file_faults.cpp)
target_include_directories(windows_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(windows_unit_tests PRIVATE tsy_core gtest_main)
