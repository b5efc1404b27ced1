# ZARVE: the two commands a newcomer needs are `make run` and `make test`.
.PHONY: all setup setup-web setup-test build run test test-release test-asan test-tsan test-valgrind test-fuzz test-web test-package web web-serve package capture stills bench goldens format check-format clean

JOBS ?= $(shell nproc)
WEB_PORT ?= 8000

all: build

# Each target installs what it needs (scripts/setup): building and playing
# take the small set; tests, benchmarks, the package and the tools that
# check or format take the whole one.
setup:
	@scripts/setup run

setup-web:
	@scripts/setup web

setup-test:
	@scripts/setup test

# One target at a time: the setup steps must not run apt side by side.
.NOTPARALLEL:

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Builds the window program alone, then plays the show.
run: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target zarve
	./build/zarve

test: setup-test build test-release test-asan test-tsan test-valgrind test-fuzz test-web test-package

test-release:
	@ctest --preset release

test-asan: setup-test
	@cmake --preset asan-ubsan >/dev/null
	@cmake --build --preset asan-ubsan -j $(JOBS)
	@ctest --preset asan-ubsan

test-tsan: setup-test
	@scripts/check-tsan

test-valgrind: setup-test build
	@scripts/check-valgrind

test-fuzz: setup-test
	@scripts/fuzz-short

# The web build in headless Chromium, checked against zarve-capture.
test-web: setup-test build web
	@scripts/check-web

# The show on one static page: build-web/index.html, zarve.js, zarve.wasm, and
# build-web/zarve.html, the same page in one file that plays from disk.
web: setup-web
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)

# Serves only the page's own files, on 127.0.0.1.
web-serve: web
	@scripts/web-serve build-web $(WEB_PORT)

# The Debian package build/zarve_VERSION_ARCH.deb, built from this tree with
# debhelper (scripts/package); test-package checks it (scripts/check-package).
package: setup-test
	@JOBS=$(JOBS) scripts/package

test-package: setup-test build web
	@JOBS=$(JOBS) scripts/check-package

capture: build
	./build/zarve-capture --video build/zarve.mp4

stills: setup-test build
	@scripts/contact-sheet

bench: setup-test build web
	@scripts/bench

# Rewrites tests/golden/show.digest from this build: for changes meant to alter the show.
goldens: build
	@scripts/update-goldens

# Formats every C++ file git tracks or would add (new files too) with .clang-format;
# check-format only reports.
format: setup-test
	@scripts/check-format --fix

check-format: setup-test
	@scripts/check-format

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz build-web
