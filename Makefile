# Two entry points: `make run` and `make test`. Both install what is
# missing, configure and build first: `make run` only the window and what it
# links, `make test` (and `make build`) everything. `make bench` runs the
# benchmarks.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# New build folders use Ninja, which rebuilds nothing that is up to date (Qt's
# generated QML sources included); an existing folder keeps its generator.
export CMAKE_GENERATOR ?= Ninja

.PHONY: run test bench soak deps configure build clean format format-check sanitize fuzz package windows-check windows-app windows-installer-check

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# A first run on a fresh clone waits for the window alone, not for the test
# programs and their precompiled headers.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quellvar
	exec $(BUILD_DIR)/src/app/quellvar

# Tests with real browsers take browser slots (tests/CMakeLists.txt), so that
# light tests run beside them without the browsers starving each other. A
# test with one browser keeps a core busy little more than half the time
# (it waits on pages and on ChromeDriver), so there are three slots for two
# cores. The times of every test go to $(BUILD_DIR)/test-results.xml.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# At least two: a test with several browsers takes two.
BROWSER_SLOTS ?= $(shell echo $$(( $(JOBS) * 3 / 2 < 2 ? 2 : $(JOBS) * 3 / 2 )))

test: build
	printf '{"version": {"major": 1, "minor": 0}, "local": [{"browsers": [{"id": "0", "slots": %d}]}]}\n' \
		$(BROWSER_SLOTS) > $(BUILD_DIR)/test-resources.json
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS) \
		--resource-spec-file $(abspath $(BUILD_DIR))/test-resources.json \
		--output-junit $(abspath $(BUILD_DIR))/test-results.xml

# The Debian package of the window and the terminal runner:
# build/quellvar_<version>_amd64.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Benchmarks take minutes and are not part of `make test`.
bench: deps
	BUILD_DIR=$(BUILD_DIR) ./scripts/run-benchmarks.sh $(BENCH_ARGS)

# A long run with faults thrown in; minutes, not part of `make test`.
soak: deps
	BUILD_DIR=$(BUILD_DIR) ./scripts/soak.sh $(SOAK_ARGS)

# The tests that need no browser, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails it. They share build-fuzz, and
# its compiled core, with `make fuzz`.
sanitize: deps
	./scripts/sanitize.sh

# Each libFuzzer target for FUZZ_SECONDS (60 by default) from its seeds;
# FUZZ_SEED fixes the fuzzer's random seed (0, the default: a new one).
fuzz: deps
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) FUZZ_SEED=$(or $(FUZZ_SEED),0) ./scripts/fuzz.sh

# Both programs built for Windows with MinGW-w64 by the main CMake files
# (the windows-mingw preset) and tried under Wine: the platform layer's and
# the core's tests, the runner's walks, the installer, and the window
# installed and worked as a user would (scripts/windows-check.sh). On a
# machine with fewer than 8 cores and no Qt built for Windows yet, the
# window's part is skipped, and said so.
windows-check: deps
	BUILD_DIR=build-windows ./scripts/windows-check.sh

# The window's part alone, whatever the machine: Qt for Windows built when
# it is not kept yet (about 26 minutes on 2 cores, 6 on 15), the window
# linked, staged, made into the installer and tried under Wine.
windows-app: deps
	BUILD_DIR=build-windows QUELLVAR_WINDOWS_PARTS=window ./scripts/windows-check.sh

# The Windows installer made from a folder of the Windows programs (the
# runner the Windows check linked, or the window staged beside it) and tried
# under Wine: refused on an old Windows, installed, run, uninstalled,
# nothing left.
WINDOWS_PROGRAMS ?= build-windows/bin
windows-installer-check: deps
	./scripts/windows-installer-check.sh $(WINDOWS_PROGRAMS)

# The C++ sources follow .clang-format as clang-format 14 reads it; no path
# goes through the ANSI code page (scripts/ansi-path-check.sh).
format-check: deps
	./scripts/format-check.sh

format: deps
	./scripts/format-check.sh --fix

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz build-windows
