# The flags every build compiles and links with: the warnings, errors only
# where asked for, and the hardening a Debian program is expected to carry.
#
# Warnings stop a build only with VT_WARNINGS_AS_ERRORS (CI turns it on):
# a packager's newer compiler brings new warnings, which should not stop the
# build of a program that is sound.
add_compile_options(-Wall -Wextra -Wpedantic)
option(VT_WARNINGS_AS_ERRORS "Make every compiler warning an error (on in CI)" OFF)
if(VT_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

# The hardening flags of dpkg-buildflags: position-independent programs,
# stack protection, fortified C library calls where the code is optimized
# (the C library refuses them at -O0), and relocations made read-only once
# they are all bound at start. A _FORTIFY_SOURCE level a packager gives in
# CXXFLAGS is left alone.
# Not for Windows (no ELF) or the fuzz targets (their sanitizers check
# memory themselves).
option(VT_HARDENING "Build the programs as dpkg-buildflags would harden them" ON)
if(VT_HARDENING AND NOT WIN32 AND NOT VT_FUZZ)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong)
    if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
        # Some compilers define it already, at another level.
        add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>"
                            "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
    endif()
    add_link_options("LINKER:-z,relro,-z,now")
endif()

# Coverage (make coverage): every file is compiled and linked with gcov's
# counters, and the programs leave by the ordinary exit, which writes them
# (program_start_posix.cpp). Only for GCC, whose gcov reads the counts.
option(VT_COVERAGE "Build with gcov counters, for make coverage" OFF)
if(VT_COVERAGE)
    add_compile_options(--coverage)
    add_link_options(--coverage)
    add_compile_definitions(VT_COVERAGE)
endif()
