# The front door: `make run` and `make test`.
# One build job per core, but no more than the memory holds: a batch of sources compiled with
# the sanitizers takes up to about 2 GB.
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/^MemAvailable:/ {print int($$2 / 2500000)}' /proc/meminfo); \
	[ "$${m:-1}" -lt 1 ] && m=1; [ "$${m:-$$n}" -lt "$$n" ] && n=$$m; echo $$n)

# Let ccache share results between checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test setup configure-release build-dev build-release bench fuzz install clean

setup:
	@scripts/setup

configure-release: setup
	@cmake --preset release >/dev/null

# Everything of the release configuration: the program, its icons and the benchmarks.
build-release: configure-release
	@cmake --build --preset release -j $(JOBS)

build-dev: setup
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

# Builds only the program (and what it links), not the benchmarks.
run: configure-release
	@cmake --build --preset release -j $(JOBS) --target zorv
	@if [ -x build/release/src/zorv/zorv ]; then build/release/src/zorv/zorv $(ARGS); \
	else echo "zorv: the program is not built yet; nothing runs"; fi

# Every test runs once; only a test whose one fault is the leak checker's tracer dying at its
# exit (under Mesa, now and then) runs again, and scripts/test lists each one it ran again.
test: build-dev
	@scripts/test build/dev $(JOBS)

# zorv-bench, and the program that some of its commands start.
bench: configure-release
	@cmake --build --preset release -j $(JOBS) --target zorv zorv-bench

# Installs the release build under PREFIX (staged under DESTDIR when given): the program, its
# desktop entry and its icon. The desktop's caches are refreshed only for a real install.
PREFIX ?= /usr/local
install: build-release
	@DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"
	@if [ -z "$(DESTDIR)" ]; then \
	  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$(PREFIX)/share/icons/hicolor" || true; \
	  command -v update-desktop-database >/dev/null && update-desktop-database -q "$(PREFIX)/share/applications" || true; \
	fi

# Runs every fuzz target with libFuzzer for FUZZ_SECONDS each (FUZZ=name picks some).
FUZZ_SECONDS ?= 120
fuzz: setup
	@JOBS=$(JOBS) scripts/fuzz $(FUZZ_SECONDS) $(FUZZ)

clean:
	rm -rf build
