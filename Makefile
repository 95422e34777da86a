# Two commands for a fresh clone:
#   make example   builds vln and tsy and runs them on the shipped examples
#                  (build/example/); needs no GoogleTest
#   make check     builds everything and runs every test
#   make package   builds the Debian package with dpkg-buildpackage
#                  (build/vorlane-tessary_*.deb)
#   make windows   cross-builds vln.exe and tsy.exe with MinGW-w64 (build-mingw/)
#   make check-windows  runs the end-to-end tests against them under Wine
#   make fuzz      builds the fuzz targets with clang and runs each briefly
#                  (FUZZ_SECONDS each, 30 unless set)
#   make check-release  every test against a Release build by the compiler
#                  CXX names (g++ unless set), in build-release-$(CXX)
#   make coverage  every test, the end-to-end runs included, against a build
#                  with gcov's counters (build-coverage/), then gcovr's report
#                  of the programs' sources: build-coverage/coverage/index.html,
#                  files.txt (branches per file) and summary.txt (the lines
#                  and branches run); needs gcovr. No figure is required.
# Each configures the build folder as needed. SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own.
# WERROR=1 makes every compiler warning an error, as CI does; each configure
# sets it anew, so a folder built with it does not keep it. JOBS sets how
# many compilers and tests run at once (every core unless set).
# The Windows programs are built in WINDOWS_BUILD_TYPE (Release unless set),
# as they ship. Every ctest run fails when it finds no test at all.

BUILD ?= build
ifeq ($(SANITIZE),1)
BUILD = build-sanitize
CONFIG = -DCMAKE_BUILD_TYPE=Debug \
	-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= 0
WARNINGS = -DVT_WARNINGS_AS_ERRORS=$(if $(filter 1,$(WERROR)),ON,OFF)
WINDOWS_BUILD_TYPE ?= Release
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)
# A test that hangs fails after this many seconds instead of holding up the
# whole run (the slowest take about a minute; the fuzz runs are not bounded).
TEST_TIMEOUT ?= 900
# cmake --build runs make again below this one; without this every level
# prints its Entering/Leaving directory lines.
MAKEFLAGS += --no-print-directory

.PHONY: example check check-release coverage package windows check-windows fuzz configure clean

configure:
	cmake -S . -B $(BUILD) $(CONFIG) $(WARNINGS)

example: configure
	cmake --build $(BUILD) --target example -j $(JOBS)

check: configure
	cmake --build $(BUILD) -j $(JOBS)
	$(CTEST) --timeout $(TEST_TIMEOUT) --test-dir $(BUILD)

check-release:
	$(MAKE) check BUILD=build-release-$(notdir $(CXX)) \
		CONFIG="-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX)"

# The build is the one make check tests (optimized, with debug information)
# plus the counters, so that the tests of peak memory hold there too. The
# counts of earlier runs are removed before the build (whose listing of the
# tests adds to them) and after it, so the report shows this run alone. A
# run of each program then writes every counts file of the programs open to
# all (umask 0), so that the runs the tests make as another user add their
# counts instead of a complaint on standard error. The report is written
# even when a test fails, and the target then fails. Branches the compiler
# adds for exceptions and for code with no source line are left out: they
# would bury the branches of the code itself. Only the build folder is
# searched for counts (the Wine prefix of another build links to the root),
# and the notes of objects no run wrote counts for (a removed source's, the
# benchmarks') are dropped, so that gcovr does not look for their sources.
COVERAGE_BUILD = build-coverage
COVERAGE_REPORT = $(COVERAGE_BUILD)/coverage
coverage:
	cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_COVERAGE=ON $(WARNINGS)
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	rm -rf $(COVERAGE_REPORT) && mkdir -p $(COVERAGE_REPORT)
	umask 0 && $(COVERAGE_BUILD)/source/vln/vln --version > /dev/null && \
		$(COVERAGE_BUILD)/source/tsy/tsy --version > /dev/null
	$(CTEST) --timeout $(TEST_TIMEOUT) --test-dir $(COVERAGE_BUILD); status=$$?; \
	find $(COVERAGE_BUILD) -name '*.gcno' | while read -r notes; do \
		[ -e "$${notes%.gcno}.gcda" ] || rm -f "$$notes"; done; \
	gcovr -j $(JOBS) --root . --object-directory $(COVERAGE_BUILD) --filter source/ \
		--exclude '.*_test\.cpp' --exclude '.*_test_fixture\.h' \
		--exclude-throw-branches --exclude-unreachable-branches \
		--html-details $(COVERAGE_REPORT)/index.html --txt $(COVERAGE_REPORT)/files.txt \
		--branches --print-summary $(COVERAGE_BUILD) > $(COVERAGE_REPORT)/summary.txt && \
	cat $(COVERAGE_REPORT)/summary.txt && exit $$status

# The package is built by dpkg-buildpackage from a copy of the source in
# $(BUILD)/package/; the .deb is then copied to $(BUILD)/.
package:
	JOBS=$(JOBS) packaging/build-package $(BUILD)

windows:
	cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVT_BUILD_TESTS=OFF \
		-DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) $(WARNINGS)
	cmake --build build-mingw -j $(JOBS)

check-windows:
	cmake -S . -B build-wine -DVT_WINE_TESTS=ON -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) $(WARNINGS)
	cmake --build build-wine --target e2e_tests -j $(JOBS)
	$(CTEST) --timeout $(TEST_TIMEOUT) --test-dir build-wine

FUZZ_SECONDS ?= 30
fuzz:
	cmake -S . -B build-fuzz -DVT_FUZZ=ON -DVT_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
		-DVT_FUZZ_SECONDS=$(FUZZ_SECONDS) $(WARNINGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_text_reader fuzz_update_parser fuzz_vln_run
	$(CTEST) --test-dir build-fuzz

clean:
	rm -rf build build-sanitize build-mingw build-wine build-fuzz build-release-* build-coverage
