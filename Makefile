# Orvante: `make test` installs what is missing, builds and runs every test: a normal build (which
# also compiles the benchmark programs, without running them), then one build under
# AddressSanitizer and UndefinedBehaviorSanitizer that runs the unit tests again and runs every
# fuzz target a few seconds, then the threaded code under ThreadSanitizer. `make run` and `make
# install` install only what building the engine and playing a game need.

JOBS     ?= $(shell nproc)
BUILD    ?= build
ASAN     ?= build-asan
TSAN     ?= build-tsan
BENCHDIR ?= build-bench
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# Every build uses clang: the normal build (the engine at -O2, the tests at -O0 sharing a
# precompiled GoogleTest header, tests/CMakeLists.txt) takes about 60 % of GCC's time.
CLANG := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: all deps run-deps engine-folder FORCE build test asan-build test-asan test-tsan test-fuzz-smoke fuzz fuzz-build bench run clean format \
	install uninstall

all: build

# The set-up: the Debian packages that are missing (scripts/install-deps.sh), then the Debian
# source packages that the build compiles itself (Lua, luabind), fetched once into DEPS_CACHE,
# which every build tree shares. `make run` and `make install` install only what building the
# engine and playing a game need (run-deps); the builds with the tests, the fuzz targets or the
# benchmarks install what those need too (deps), and unpack Debian's nginx for the HTTP client's
# tests into DEPS_CACHE rather than installing it, which would start a web server on port 80 at
# every boot. Neither starts or enables a system service.
DEPS_CACHE ?= build-deps
CMAKE_DEPS := -DORVANTE_DEPS_SOURCES=$(abspath $(DEPS_CACHE))/src
run-deps:
	@bash scripts/install-deps.sh --for run
	@bash scripts/fetch-sources.sh $(DEPS_CACHE)
deps:
	@bash scripts/install-deps.sh --for test
	@bash scripts/fetch-sources.sh --with-nginx $(DEPS_CACHE)

# The build folder of `make build`, whose configure needs the test packages (GoogleTest, Google
# Benchmark, pixman, xcb, Python): it compiles the test and benchmark programs with the engine.
# A folder that `make run` or `make install` set up for the engine alone is set up again here
# with the tests.
CONFIGURE := cmake -S . -B $(BUILD) $(CMAKE_GEN) $(CLANG) $(CMAKE_DEPS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
$(BUILD)/CMakeCache.txt: FORCE
	if [ ! -f $@ ] || grep -qx 'ORVANTE_TESTS:BOOL=OFF' $@; then $(CONFIGURE) -DORVANTE_TESTS=ON; fi

# `make run` and `make install` build the engine and the pack tool alone: a fresh build folder is
# set up without the tests, so that none of the test packages is needed; a folder already set up
# with them serves as it is.
engine-folder:
	if [ ! -f $(BUILD)/CMakeCache.txt ]; then $(CONFIGURE) -DORVANTE_TESTS=OFF; fi

FORCE:

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The unit tests a program a folder, then the games, the program's own tests and the lint
# checks through CTest (`ctest` inside build/ still runs everything a test at a time).
test: build
	JOBS=$(JOBS) bash scripts/run-test-programs.sh $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -R '^(games|app|lint)\.|^text\.system_fonts$$'
	$(MAKE) test-asan
	$(MAKE) test-tsan

# One clang build serves the sanitized unit tests and the fuzz targets: its libraries carry
# libFuzzer's coverage as well as the sanitizers, so the sources are compiled once for both.
asan-build: deps
	cmake -S . -B $(ASAN) $(CMAKE_GEN) $(CLANG) $(CMAKE_DEPS) \
		-DCMAKE_BUILD_TYPE=Debug -DORVANTE_FUZZ=ON -DORVANTE_WERROR=OFF
	cmake --build $(ASAN) -j $(JOBS)

# The unit tests under the sanitizers, a program a folder (scripts/run-test-programs.sh: one
# start of a sanitized program per folder rather than per test), the games and the program's
# own tests through CTest, then every fuzz target for a few seconds on its seeds, so the
# targets keep compiling and a crash on the seeds shows up in the test run. All take their
# sanitizer options from scripts/sanitizer-env.sh. The demo's game tests (the story, and its
# ending) are left to the normal build: each composes over a thousand 1280 x 720 frames,
# minutes of work in the sanitized build, and every part they use has sanitized tests of its
# own. So is the full-window movie game on the GPU renderer: the full unwinder that
# GStreamer's leak suppression needs deadlocks on its own lock when llvmpipe's compiler
# registers the code it made. A sanitized game takes about three times the processor of a normal
# one and many of these tests play several at once, each against a time the game promises (the
# 5 seconds of a request to end, a movie's start): on more than four cores they run half as many
# tests at a time as there are cores, so that no game waits too long for one (on two, as many).
ASAN_GAME_JOBS ?= $(shell j=$(JOBS); if [ $$j -gt 4 ]; then echo $$((j / 2)); else echo $$j; fi)
test-asan: asan-build
	JOBS=$(JOBS) bash scripts/run-test-programs.sh $(ASAN)
	cd $(ASAN) && bash $(CURDIR)/scripts/sanitizer-env.sh \
		ctest --output-on-failure -j $(ASAN_GAME_JOBS) --timeout 600 -R '^(games|app)\.|^text\.system_fonts$$' -E '^games\.(demo|demo_ending|windowvideo_gpu)$$'
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh $(ASAN) $(FUZZ_SMOKE_SECONDS)

test-fuzz-smoke: asan-build
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh $(ASAN) $(FUZZ_SMOKE_SECONDS)

# The code that runs on two threads (the surface manager's loader, pack lookup, the mixer under
# the audio device's thread, the Theora decode threads, whole-file writes from any thread) again
# under ThreadSanitizer. Only these test files are built, and -R keeps ctest to their tests.
TSAN_TESTS := media/SurfaceManagerTest;core/PackFileTest;media/MixerTest;media/TheoraTest;core/FileHelpersTest
test-tsan: deps
	cmake -S . -B $(TSAN) $(CMAKE_GEN) $(CLANG) $(CMAKE_DEPS) \
		-DCMAKE_BUILD_TYPE=Debug -DORVANTE_TSAN=ON -DORVANTE_WERROR=OFF '-DORVANTE_TEST_ONLY=$(TSAN_TESTS)'
	cmake --build $(TSAN) -j $(JOBS) --target media_tests core_tests
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600 --no-tests=error -R '^(media\.SurfaceManager|core\.PackFile|media\.Mixer|media\.Theora|core\.FileHelpers)'

fuzz-build: asan-build

# Runs every fuzz target for FUZZ_SECONDS seconds on its seed corpus, JOBS at a time.
fuzz: asan-build
	JOBS=$(JOBS) bash scripts/run-fuzzers.sh $(ASAN) $(FUZZ_SECONDS)

# The benchmark programs built for measuring, in a Release build of their own, and run one after
# the other: about 30 minutes on two cores, and hardly less on eight, since the programs measure
# on two cores of their own (ORVANTE_BENCH_CPUS) and only the build, under two minutes on two
# cores, goes faster on more.
bench: deps
	@echo "make bench: builds the benchmark programs, then runs them one after the other; about 30 minutes on 2 cores (more cores shorten only the build, under 2 minutes of it)"
	cmake -S . -B $(BENCHDIR) $(CMAKE_GEN) $(CLANG) $(CMAKE_DEPS) -DCMAKE_BUILD_TYPE=Release -DORVANTE_BENCH=ON -DORVANTE_TESTS=OFF
	cmake --build $(BENCHDIR) -j $(JOBS)
	bash scripts/run-benchmarks.sh $(BENCHDIR)

# Installs the engine, the pack tool and their manual pages below PREFIX (DESTDIR in front of
# every path, for packaging); CMake lists what it wrote in $(BUILD)/install_manifest.txt, which
# `make uninstall` (with the same DESTDIR) removes again. Only the two programs and the
# libraries they link are built: the tests, the test tools and the rest of `make build` are
# not installed, so a fresh clone does not compile them for an install, nor installs the
# packages that only they need.
PREFIX ?= /usr/local
INSTALLED_TARGETS := orvante orvante-pack
install: run-deps engine-folder
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" bash scripts/uninstall.sh $(BUILD)/install_manifest.txt

# Plays the demo game from a fresh copy inside the build folder: the game folder is also the
# save folder, so whatever the engine writes stays out of demo/. Only the engine and the
# libraries it links are built, as for an install: a fresh clone reaches the demo without
# compiling every test program first, or installing the packages that only the tests need.
# Without a display (no DISPLAY or WAYLAND_DISPLAY, and no SDL_VIDEODRIVER) it plays on an X
# server without a screen, large enough for the demo's 1280 x 720 (SDL's dummy driver offers
# only 1024 x 768); nothing shows, and it runs until it is stopped.
DEMO_RUN ?= $(BUILD)/demo-run
run: run-deps engine-folder
	cmake --build $(BUILD) -j $(JOBS) --target orvante
	rm -rf $(DEMO_RUN)
	cp -R demo $(DEMO_RUN)
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$SDL_VIDEODRIVER" ]; then \
		echo "no display: playing on xvfb-run, with SDL_AUDIODRIVER=dummy"; \
		SDL_AUDIODRIVER=$${SDL_AUDIODRIVER:-dummy} xvfb-run -a -s "-screen 0 1920x1080x24" \
			$(BUILD)/orvante -gamedir $(DEMO_RUN); \
	else \
		$(BUILD)/orvante -gamedir $(DEMO_RUN); \
	fi

# Formats the tree as the format check (lint.format) wants it; the planted offenders under
# tests/lint/ stay as they are.
format:
	for d in src tests bench fuzz; do \
		find $$d \( -name lint -prune -a ! -path $$d \) -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | \
			xargs -0 clang-format -i --style=file; \
	done

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(BENCHDIR) build-fuzz
