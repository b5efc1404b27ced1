# ZARVE: the two commands a newcomer needs are `make run` and `make test`.
.PHONY: all setup build run test test-release test-asan test-tsan test-valgrind test-fuzz test-web web web-serve capture stills bench goldens format check-format clean

JOBS ?= $(shell nproc)
WEB_PORT ?= 8000

all: build

setup:
	@scripts/setup

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Builds the window program alone, then plays the show.
run: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target zarve
	./build/zarve

test: build test-release test-asan test-tsan test-valgrind test-fuzz test-web

test-release:
	@ctest --preset release

test-asan: setup
	@cmake --preset asan-ubsan >/dev/null
	@cmake --build --preset asan-ubsan -j $(JOBS)
	@ctest --preset asan-ubsan

test-tsan: setup
	@scripts/check-tsan

test-valgrind: build
	@scripts/check-valgrind

test-fuzz: setup
	@scripts/fuzz-short

# The web build in headless Chromium, checked against zarve-capture.
test-web: build web
	@scripts/check-web

# The show on one static page: build-web/index.html, zarve.js, zarve.wasm, and
# build-web/zarve.html, the same page in one file that plays from disk.
web: setup
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)

# Serves only the page's own files, on 127.0.0.1.
web-serve: web
	@scripts/web-serve build-web $(WEB_PORT)

capture: build
	./build/zarve-capture --video build/zarve.mp4

stills: build
	@scripts/contact-sheet

bench: build web
	@scripts/bench

# Rewrites tests/golden/show.digest from this build: for changes meant to alter the show.
goldens: build
	@scripts/update-goldens

# Formats every C++ file git tracks or would add (new files too) with .clang-format;
# check-format only reports.
format: setup
	@scripts/check-format --fix

check-format: setup
	@scripts/check-format

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz build-web
