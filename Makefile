# Nox: the two commands of the README (`make test`, `make run`) and the developer targets.
# `make` alone (or `make help`) lists them.
# Caches live outside the clone, so a second clone on the same machine builds quickly.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CACHE_ROOT ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/nox

export CCACHE_DIR       ?= $(CACHE_ROOT)/ccache
export CCACHE_BASEDIR   := $(CURDIR)
# Precompiled headers (cmake/NoxLayers.cmake) are written during the build itself: ccache must
# accept include files newer than the compile (include_file_mtime, include_file_ctime) and a
# precompiled header's macros (pch_defines), or every file using one misses the cache every time.
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_NOHASHDIR  = 1
export CCACHE_MAXSIZE   ?= 5G

# WERROR=1 turns every warning of the project's own code into an error (the toolkit's sources are
# never built with it). CI counts warnings in its build log instead (.ci/run).
WERROR ?=
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=Release \
              -DJUCE_LIB_CACHE=$(CACHE_ROOT)/juce-libs \
              -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
              -DNOX_WERROR=$(if $(WERROR),ON,OFF)

.DEFAULT_GOAL := help
.PHONY: help deps configure build test run bench sanitize tsan fuzz clean

help:
	@echo "Nox: make TARGET [JOBS=n] [BUILD=folder]"
	@echo "  test       install what is missing, build, run every test (under Xvfb)"
	@echo "  run        build the application and run the example examples/NAME.noxpat (EXAMPLE=NAME, default hello)"
	@echo "  build      build the application, the tests and the patch driver ($(BUILD)/tests/driver/patch_driver)"
	@echo "  bench      build and run the benchmarks (bench/*_bench.cpp)"
	@echo "  sanitize   the tests under AddressSanitizer and UndefinedBehaviorSanitizer ($(BUILD)-sanitize)"
	@echo "  tsan       the tests under ThreadSanitizer ($(BUILD)-tsan)"
	@echo "  fuzz       build the fuzz targets with clang; FUZZ=name_fuzz [FUZZ_SECONDS=600] runs one"
	@echo "  deps       install the Debian packages the build needs (scripts/install-deps)"
	@echo "  configure  configure $(BUILD)/ again (WERROR=1: warnings of the project's code are errors)"
	@echo "  clean      remove the build folders (the caches under $(CACHE_ROOT) stay)"
	@echo "  help       this list"

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# A configured folder is configured again only by `make configure`: the build itself re-runs
# CMake when a CMakeLists.txt changes or a globbed folder gains a file.
$(BUILD)/build.ninja:
	@$(MAKE) --no-print-directory configure

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j$(JOBS)

# The display tests' X server is not reset when its last client leaves (-noreset): a reset
# reloads the server's keymap, about a second of every display test on a busy machine.
XVFB = xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"
test: build
	$(XVFB) ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The application with the example patcher: the first text file turns on the console's copy to
# standard error. With a display the example's window stays until the user closes it; without one
# it runs under Xvfb and the last text file quits.
EXAMPLE ?= hello
run: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j$(JOBS) --target nox_app
	@if [ -n "$${DISPLAY:-}" ]; then \
	  "$(BUILD)/Nox/Nox" "$(CURDIR)/examples/mirror-console.txt" "$(CURDIR)/examples/$(EXAMPLE).noxpat"; \
	else \
	  xvfb-run -a "$(BUILD)/Nox/Nox" "$(CURDIR)/examples/mirror-console.txt" \
	      "$(CURDIR)/examples/$(EXAMPLE).noxpat" "$(CURDIR)/examples/quit.txt"; \
	fi

bench: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j$(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize $(CMAKE_FLAGS) -DNOX_SANITIZE=address,undefined >/dev/null
	@cmake --build $(BUILD)-sanitize -j$(JOBS)
	$(XVFB) ctest --test-dir $(BUILD)-sanitize --output-on-failure -j$(JOBS)

tsan: deps
	@cmake -S . -B $(BUILD)-tsan $(CMAKE_FLAGS) -DNOX_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan -j$(JOBS)
	$(XVFB) ctest --test-dir $(BUILD)-tsan --output-on-failure -j$(JOBS)

# Fuzz targets: `make fuzz` builds them; `make fuzz FUZZ=<name>_fuzz [FUZZ_SECONDS=600]` also runs one
# from its corpus, writing every input that shows a fault into fuzz/corpus/<name>_fuzz/ (see
# scripts/fuzz-run). Each corpus is replayed by the tests of every other build (label fuzz-replay).
FUZZ    ?=
FUZZ_SECONDS ?= 600
fuzz:
	@scripts/install-deps fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(CMAKE_FLAGS) -DNOX_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)-fuzz -j$(JOBS)
	@if [ -n "$(FUZZ)" ]; then scripts/fuzz-run $(BUILD)-fuzz $(FUZZ) $(FUZZ_SECONDS); fi

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-tsan $(BUILD)-fuzz
