# Two commands for a fresh clone:
#   make example   builds vln and runs it on the shipped example
#   make check     builds everything and runs every test
#   make package   builds the Debian package (build/vorlane-tessary_*.deb)
#   make windows   cross-builds vln.exe and tsy.exe with MinGW-w64 (build-mingw/)
#   make check-windows  runs the end-to-end tests against them under Wine
#   make fuzz      builds the fuzz targets with clang and runs each briefly
#                  (FUZZ_SECONDS each, 30 unless set)
# Each configures the build folder as needed. SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own.

BUILD ?= build
ifeq ($(SANITIZE),1)
BUILD = build-sanitize
CONFIG = -DCMAKE_BUILD_TYPE=Debug \
	-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: example check package windows check-windows fuzz configure clean

configure:
	cmake -S . -B $(BUILD) $(CONFIG)

example: configure
	cmake --build $(BUILD) --target example -j $(JOBS)

check: configure
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

package: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

windows:
	cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVT_BUILD_TESTS=OFF
	cmake --build build-mingw -j $(JOBS)

check-windows:
	cmake -S . -B build-wine -DVT_WINE_TESTS=ON
	cmake --build build-wine --target e2e_tests -j $(JOBS)
	ctest --test-dir build-wine --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 30
fuzz:
	cmake -S . -B build-fuzz -DVT_FUZZ=ON -DVT_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
		-DVT_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_text_reader fuzz_update_parser fuzz_vln_run
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-sanitize build-mingw build-wine build-fuzz
